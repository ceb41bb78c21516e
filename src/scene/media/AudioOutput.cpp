/*
 * Calls a callback at the pace of 48000 frames a second, on a thread other than the one that
 * opened the output. AudioOutput::open() tries an SDL device first, whose audio thread pulls the
 * sound, and falls back on a thread that goes by the clock and drops what the callback wrote.
 * Either output keeps its own copy of the callback and stops calling it before its destructor
 * ends, so whatever the callback refers to must live at least as long.
 */
#include "scene/media/AudioOutput.h"

#include "foundation/Logger.h"
#include "scene/media/AudioConverter.h"

#include <SDL.h>
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.AudioSystem");

constexpr int framesPerCall = 1024;

void logAlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    std::array<char, 1024> text{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    // What SDL sums up in its own error, which the log gets where no device opens.
    logger.debug() << "ALSA " << file << ":" << line << " (" << function << "): " << text.data()
                   << (error != 0 ? std::string(": ") + std::to_string(error) : std::string());
}

/// ALSA, which SDL loads, writes its complaints to standard error, in between the log's records: they go to the log.
/// Loaded here first, the library stays loaded with its handler, and SDL gets the same one.
void routeAlsaMessages()
{
    // The static runs this once in the process; later outputs skip it, even if the first attempt
    // failed.
    static const bool routed = [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return false;
        const auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
        return setHandler && setHandler(&logAlsaMessage) == 0;
    }();
    static_cast<void>(routed);
}

class DeviceOutput : public AudioOutput {
public:
    explicit DeviceOutput(Callback callback) : callback_(std::move(callback))
    {
        // SDL would otherwise turn SIGINT and SIGTERM into events that nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        routeAlsaMessages();
        initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!initialised_)
            return;

        SDL_AudioSpec format{};
        format.freq = mixerRate;
        format.format = AUDIO_F32SYS;
        format.channels = mixerChannels;
        format.samples = framesPerCall;
        format.callback = fill;
        format.userdata = this;
        // With no allowed changes SDL converts for the hardware itself, so fill() gets exactly
        // this format. The device opens paused and callback_ is already set, so no call comes too
        // early.
        device_ = SDL_OpenAudioDevice(nullptr, SDL_FALSE, &format, nullptr, 0);
        if (isOpen())
            SDL_PauseAudioDevice(device_, SDL_FALSE);
    }

    ~DeviceOutput() override
    {
        // Closing waits for the audio thread to leave fill(), which still needs callback_.
        if (isOpen())
            SDL_CloseAudioDevice(device_);
        if (initialised_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool isOpen() const { return device_ != 0; }

private:
    static void fill(void* self, Uint8* bytes, int size)
    {
        // SDL counts in bytes: 1024 frames of two 4-byte floats are 8192 bytes, hence 2048
        // samples.
        static_cast<DeviceOutput*>(self)->callback_({reinterpret_cast<float*>(bytes), size / sizeof(float)});
    }

    Callback callback_;
    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
};

class SilentOutput : public AudioOutput {
public:
    explicit SilentOutput(const Callback& callback) : thread_(run, callback) {}

private:
    static void run(const std::stop_token& stop, const Callback& callback)
    {
        using Frames = std::chrono::duration<long long, std::ratio<1, mixerRate>>;
        std::array<float, framesPerCall * mixerChannels> samples;
        const auto start = std::chrono::steady_clock::now();
        for (Frames played{}; !stop.stop_requested();) {
            callback(samples);
            played += Frames(framesPerCall);
            // Deadlines count from the start, so rounding does not add up: the first is at 21333
            // microseconds, the second at 42666. After a slow callback the next sleeps return at
            // once until the pace is caught up.
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::microseconds>(played));
        }
    }

    // Its destructor requests the stop and joins, which can take the rest of a sleep.
    std::jthread thread_;
};

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(const Callback& callback)
{
    auto device = std::make_unique<DeviceOutput>(callback);
    if (device->isOpen())
        return device;
    logger.warn() << "No audio device, playing silently: " << SDL_GetError();
    return std::make_unique<SilentOutput>(callback);
}

} // namespace NQosgAV
