// count_tones RECORDING TRIPS: the tones in a recording of the sink's monitor (raw s16le, mono,
// 44100/s) between the trips listed in TRIPS, one "tripped holds" pair of recording seconds a
// line. Prints one line a trip: its number, its tones and how long after the trip the first began.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "tests/monitoring/sound_recording.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORDING TRIPS\n", argv[0]);
        return 2;
    }
    const std::vector<zdroj::test::Tone> tones = zdroj::test::tonesIn(
        zdroj::test::SoundRecording(QString::fromLocal8Bit(argv[1])).samples());
    QFile tripsFile(QString::fromLocal8Bit(argv[2]));
    if (!tripsFile.open(QIODevice::ReadOnly)) return 1;
    std::vector<std::pair<double, double>> trips;
    while (!tripsFile.atEnd()) {
        const QList<QByteArray> fields = tripsFile.readLine().simplified().split(' ');
        if (fields.size() == 2) trips.emplace_back(fields[0].toDouble(), fields[1].toDouble());
    }
    for (std::size_t trip = 0; trip < trips.size(); ++trip) {
        const double from = trips[trip].first;
        const double to = trip + 1 < trips.size() ? trips[trip + 1].first : 1e9;
        int count = 0;
        double first = -1;
        for (const zdroj::test::Tone& tone : tones) {
            if (tone.start < from || tone.start >= to) continue;
            if (count++ == 0) first = tone.start - from;
            if (tone.start > trips[trip].second + 0.3)
                std::printf("trip %zu: a tone after the fuse held\n", trip + 1);
        }
        std::printf("%zu %d %.2f\n", trip + 1, count, first);
    }
    return 0;
}
