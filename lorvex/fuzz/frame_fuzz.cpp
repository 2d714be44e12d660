// libFuzzer target: the frame parser the service runs on every byte a peer sends.
// Whatever the input, decoding must stay inside the buffer, and every frame it accepts
// must be one the service can read as its type.
#include "codec.h"

#include <cstdlib>

using namespace v92::lorvex::proto;

namespace {

void readAsItsType(const Frame &f)
{
    switch (f.type) {
    case Msg::Hello:
        (void)checkHello(f.as<Hello>());
        break;
    case Msg::Open: {
        const Open o = f.as<Open>();
        if (getText(o.accessCode).size() > kAccessCodeMax)
            std::abort();
        break;
    }
    case Msg::Line: {
        const Line l = f.as<Line>();
        if (getText(l.text).size() > kMaxTextBytes)
            std::abort();
        break;
    }
    case Msg::MonitorReply: {
        const MonitorReply r = f.as<MonitorReply>();
        if (r.length > kMaxValueBytes || kMonitorReplyFixed + r.length != f.length)
            std::abort();
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const Decoded d = decodeFrame(data + at, size - at);
        if (d.status != DecodeStatus::Ok)
            break;
        if (d.consumed < sizeof(Header) || d.consumed > size - at || d.frame.length > kMaxPayload)
            std::abort();
        readAsItsType(d.frame);
        at += d.consumed;
    }
    return 0;
}
