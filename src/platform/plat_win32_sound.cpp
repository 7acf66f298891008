// The WASAPI sound device: a shared-mode, event-driven stream on an output endpoint, fed from
// the looping buffer by a thread of its own that runs in the "Pro Audio" class of the
// multimedia scheduler. The endpoint disappearing (unplugged, disabled) is the lost buffer of
// the sound interface: the thread then opens the endpoint again, and the program's restore
// finds it playing once that worked.
//
// The feeding thread does everything with COM itself, from opening to closing, so no other
// thread's apartment matters. In its loop it never allocates, locks or does I/O.
#define INITGUID
#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_internal.h"

struct PlatWasapi {
    std::thread feeder;
    std::atomic<int32_t> run{1};
    HANDLE opened;     // set when the first open finished, well or not
    int32_t open_ok;   // what it came to
    char open_err[160];
    int32_t bits, channels;
};

template <class T> static void plat_wasapi_release(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// A wide endpoint name as the 8-bit text the program uses (non-ASCII characters become '?').
static void plat_wasapi_narrow(const wchar_t *w, char *buf, int32_t size) {
    int32_t n = 0;
    for (; w && *w && n < size - 1; w++) buf[n++] = *w < 0x80 ? (char)*w : *w < 0x100 ? (char)*w : '?';
    buf[n] = 0;
}

// An endpoint's name as the device list shows it; "" when it has none.
static void plat_wasapi_name(IMMDevice *d, char *text, int32_t size) {
    text[0] = 0;
    IPropertyStore *props = nullptr;
    PROPVARIANT v;
    PropVariantInit(&v);
    if (SUCCEEDED(d->OpenPropertyStore(STGM_READ, &props)) && SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &v)) &&
        v.vt == VT_LPWSTR)
        plat_wasapi_narrow(v.pwszVal, text, size);
    PropVariantClear(&v);
    plat_wasapi_release(props);
}

// The endpoint of that name, or the default one for an empty name; 0 when none.
static IMMDevice *plat_wasapi_endpoint(IMMDeviceEnumerator *en, const char *name) {
    IMMDevice *dev = nullptr;
    if (!name || !name[0]) {
        if (FAILED(en->GetDefaultAudioEndpoint(eRender, eConsole, &dev))) return nullptr;
        return dev;
    }
    IMMDeviceCollection *all = nullptr;
    if (FAILED(en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &all))) return nullptr;
    UINT count = 0;
    all->GetCount(&count);
    for (UINT i = 0; i < count && !dev; i++) {
        IMMDevice *d = nullptr;
        if (FAILED(all->Item(i, &d))) continue;
        char text[256];
        plat_wasapi_name(d, text, sizeof text);
        if (std::strcmp(text, name) == 0) dev = d;
        else d->Release();
    }
    all->Release();
    return dev;
}

struct PlatWasapiStream {
    IAudioClient *client = nullptr;
    IAudioRenderClient *render = nullptr;
    UINT32 frames = 0;
};

static void plat_wasapi_close_stream(PlatWasapiStream &st) {
    if (st.client) st.client->Stop();
    plat_wasapi_release(st.render);
    plat_wasapi_release(st.client);
}

static bool plat_wasapi_open_stream(PlatSound *s, PlatWasapi *w, HANDLE event, PlatWasapiStream &st, char *err,
                                    int32_t err_size) {
    IMMDeviceEnumerator *en = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                (void **)&en))) {
        plat_sound_error(err, err_size, "no audio endpoints on this system");
        return false;
    }
    IMMDevice *dev = plat_wasapi_endpoint(en, s->output);
    en->Release();
    if (!dev) {
        plat_sound_error(err, err_size, s->output[0] ? "no such sound device" : "no sound output device");
        return false;
    }
    HRESULT hr = dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void **)&st.client);
    dev->Release();
    if (FAILED(hr)) {
        plat_sound_error(err, err_size, "cannot open the sound device");
        return false;
    }
    WAVEFORMATEX f;
    std::memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = (WORD)w->channels;
    f.nSamplesPerSec = (DWORD)s->rate;
    f.wBitsPerSample = (WORD)w->bits;
    f.nBlockAlign = (WORD)s->block;
    f.nAvgBytesPerSec = (DWORD)(s->rate * s->block);
    // The period asked for as the stream's buffer (100 ns units), converted by the audio engine
    // to the mixer's own rate and format.
    REFERENCE_TIME dur = (REFERENCE_TIME)s->period * 10000000 / s->rate * 2;
    hr = st.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                               AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                   AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                               dur, 0, &f, nullptr);
    if (SUCCEEDED(hr)) hr = st.client->SetEventHandle(event);
    if (SUCCEEDED(hr)) hr = st.client->GetBufferSize(&st.frames);
    if (SUCCEEDED(hr)) hr = st.client->GetService(__uuidof(IAudioRenderClient), (void **)&st.render);
    if (FAILED(hr)) {
        plat_wasapi_close_stream(st);
        char text[96];
        std::snprintf(text, sizeof text, "the sound device refused the format (0x%08lx)", (unsigned long)hr);
        plat_sound_error(err, err_size, text);
        return false;
    }
    s->device_bytes = (int32_t)st.frames * s->block;
    // Silence first, so the stream starts with a full buffer.
    BYTE *data = nullptr;
    if (SUCCEEDED(st.render->GetBuffer(st.frames, &data))) st.render->ReleaseBuffer(st.frames, AUDCLNT_BUFFERFLAGS_SILENT);
    if (FAILED(st.client->Start())) {
        plat_wasapi_close_stream(st);
        plat_sound_error(err, err_size, "cannot start the sound device");
        return false;
    }
    return true;
}

static void plat_wasapi_feed(PlatSound *s, PlatWasapi *w) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD task_index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &task_index);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    PlatWasapiStream st;
    bool ok = event && plat_wasapi_open_stream(s, w, event, st, w->open_err, sizeof w->open_err);
    w->open_ok = ok ? 1 : 0;
    SetEvent(w->opened);
    while (ok && w->run.load(std::memory_order_acquire)) {
        if (!st.client) {
            // The endpoint went away: try again a few times a second until it is back.
            Sleep(300);
            char err[160];
            plat_wasapi_open_stream(s, w, event, st, err, sizeof err);
            continue;
        }
        WaitForSingleObject(event, 200);
        UINT32 padding = 0;
        HRESULT hr = st.client->GetCurrentPadding(&padding);
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING) {
            plat_wasapi_close_stream(st);
            s->lost.store(1, std::memory_order_release);
            continue;
        }
        if (FAILED(hr) || padding >= st.frames) continue;
        UINT32 n = st.frames - padding;
        BYTE *data = nullptr;
        hr = st.render->GetBuffer(n, &data);
        if (FAILED(hr)) continue;
        plat_sound_pull(s, data, (int32_t)(n * (UINT32)s->block));
        st.render->ReleaseBuffer(n, 0);
    }
    plat_wasapi_close_stream(st);
    if (event) CloseHandle(event);
    if (task) AvRevertMmThreadCharacteristics(task);
    CoUninitialize();
}

static int32_t plat_wasapi_open(PlatSound *s, int32_t bits, int32_t channels, char *err, int32_t err_size) {
    PlatWasapi *w = new (std::nothrow) PlatWasapi();
    if (!w) {
        plat_sound_error(err, err_size, "out of memory");
        return 0;
    }
    w->bits = bits;
    w->channels = channels;
    w->opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    try {
        w->feeder = std::thread(plat_wasapi_feed, s, w);
    } catch (...) {
        CloseHandle(w->opened);
        delete w;
        plat_sound_error(err, err_size, "cannot start the sound thread");
        return 0;
    }
    WaitForSingleObject(w->opened, INFINITE);
    if (!w->open_ok) {
        w->run.store(0);
        w->feeder.join();
        plat_sound_error(err, err_size, w->open_err);
        CloseHandle(w->opened);
        delete w;
        return 0;
    }
    s->native = w;
    return 1;
}

static void plat_wasapi_close(PlatSound *s) {
    PlatWasapi *w = (PlatWasapi *)s->native;
    if (!w) return;
    w->run.store(0, std::memory_order_release);
    w->feeder.join();
    CloseHandle(w->opened);
    delete w;
    s->native = nullptr;
}

static void plat_wasapi_play(PlatSound *) {}

const PlatSoundDevice plat_wasapi_sound_device = {plat_wasapi_open, plat_wasapi_close, plat_wasapi_play, nullptr,
                                                  nullptr};

// The active output endpoints' names, asked of the system each time.
static std::vector<std::string> plat_wasapi_names() {
    std::vector<std::string> names;
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator *en = nullptr;
    IMMDeviceCollection *all = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   (void **)&en)) &&
        SUCCEEDED(en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &all))) {
        UINT count = 0;
        all->GetCount(&count);
        for (UINT i = 0; i < count; i++) {
            IMMDevice *d = nullptr;
            if (FAILED(all->Item(i, &d))) continue;
            char text[256];
            plat_wasapi_name(d, text, sizeof text);
            d->Release();
            if (text[0]) names.push_back(text);
        }
    }
    plat_wasapi_release(all);
    plat_wasapi_release(en);
    if (SUCCEEDED(init)) CoUninitialize();
    return names;
}

int32_t plat_wasapi_output_count() { return (int32_t)plat_wasapi_names().size(); }

int32_t plat_wasapi_output_name(int32_t index, char *buf, int32_t size) {
    std::vector<std::string> names = plat_wasapi_names();
    if (index < 0 || index >= (int32_t)names.size()) return 0;
    std::snprintf(buf, (size_t)size, "%s", names[(size_t)index].c_str());
    return 1;
}
