#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

// How long a RIFF WAVE file of PCM samples plays, from its byte rate and its data chunk's size
// (rounded up to whole milliseconds); nothing when it is no such file.
std::optional<std::chrono::milliseconds> waveLength(const QByteArray& wave);
