#include "app/texts.h"

namespace zdroj::texts {

QString applicationTitle() { return QStringLiteral("Zdroj 0-30V a 0-2A"); }

}  // namespace zdroj::texts
