#include "app/run_zdroj.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/test_form.h"
#include "panel/sound_thread_output.h"

namespace {

int runWindow(ZdrojApplication& application,
              const std::function<std::unique_ptr<zdroj::Bridge>()>& makeBridge) {
    application.setTitle(QString::fromUtf8(ZdrojApplication::kTitle));
    std::optional<TTestForm> testForm;
    try {
        testForm.emplace(std::make_unique<zdroj::SupplyLink>(makeBridge()));
        testForm->show();
        application.exec();
    } catch (const std::exception& failure) {
        testForm.reset();
        application.reportFailure(QString::fromUtf8(failure.what()));
        // A start that failed must not look like a success to whoever started the program.
        return 1;
    }
    return 0;
}

}  // namespace

int runZdroj(ZdrojApplication& application,
             const std::function<std::unique_ptr<zdroj::Bridge>()>& makeBridge) {
    const int status = runWindow(application, makeBridge);
    // The window is gone; a sound thread stuck in a hung sound server must not see the sound
    // system torn down under it.
    if (SoundThreadOutput::anyLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
