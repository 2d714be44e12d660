// The wire protocol between liblorvex / lorvexctl and lorvexd, whole.
//
// A frame is a Header followed by `length` payload bytes, in the host's byte order (both
// ends are on one machine, over a UNIX stream socket). Every connection starts with Hello,
// naming its channel; the service answers HelloReply, or Error and closes. After that:
//   Requests channel (liblorvex queries and controls): one request, one reply, in turn. A
//   reply may take a while (the registry store, the slow-down after a wrong access code);
//   nothing else is read from that connection meanwhile.
//   Events channel (liblorvex's event thread): the service sends Event frames only.
//   Line channel (lorvexctl): Line -> LineReply, Status -> StatusReply.
//   FarEnd channel (lorvexctl remote-data): after HelloReply the connection is a plain byte
//   stream, the remote side of the simulated call (what the dialer sends arrives here, what
//   is written here reaches the dialer). One at a time; a second one gets Error.
//   Queries channel (liblorvex's window thread, while its Requests connection owes a late
//   answer): Hello names the session of the client's Requests channel, and the peer must be the
//   same user as that channel's; then Monitor -> MonitorReply on that session's handles, one
//   request, one reply, in turn, and nothing else. It closes with its session.
// A frame that is malformed (unknown type, wrong size for its type, a text not terminated
// inside its field, a payload over kMaxPayload) gets Error and closes that connection only.
// A service with no room for another connection answers its first frame with Error
// (Overloaded) and closes it.
//
// Change any layout below => bump kVersion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace v92::lorvex::proto {

constexpr uint32_t kVersion = 3;

struct Header {
    uint32_t type;   // a Msg
    uint32_t length; // payload bytes after the header
};

constexpr uint32_t kMaxPayload = 1024;
constexpr uint32_t kMaxFrame = sizeof(Header) + kMaxPayload;

enum class Msg : uint32_t {
    Hello = 1,
    HelloReply = 2,
    Error = 3,
    // Requests channel
    Enum = 10, // no payload
    EnumReply = 11,
    Open = 12,
    OpenReply = 13,
    Close = 14,   // reply: Result
    SetTrap = 15, // reply: TrapReply
    Monitor = 16,
    MonitorReply = 17,
    Control = 18, // reply: Result
    Result = 19,
    TrapReply = 20,
    // Events channel
    Event = 30,
    // Line channel
    Line = 40,
    LineReply = 41,
    Status = 42, // no payload
    StatusReply = 43,
};

enum class Channel : uint32_t { Requests = 1, Events = 2, Line = 3, FarEnd = 4, Queries = 5 };

struct Hello {
    uint32_t version;
    uint32_t channel; // a Channel
    uint64_t session; // Events and Queries channels: the session from the Requests channel's HelloReply; else 0
};

struct HelloReply {
    uint32_t version;
    uint32_t reserved;
    uint64_t session; // Requests channel: names this client's session for its Events and Queries channels
};

enum class ErrorCode : int32_t { BadFrame = 1, BadVersion = 2, BadChannel = 3, BadSession = 4, Overloaded = 5 };

struct Error {
    int32_t code; // an ErrorCode
    char text[124];
};

struct EnumReply {
    uint32_t modemId; // 0 = none
};

constexpr size_t kAccessCodeMax = 63;

struct Open {
    uint32_t modemId;
    uint32_t privileged;                 // 0 or 1
    char accessCode[kAccessCodeMax + 1]; // privileged only; zero-terminated
};

struct OpenReply {
    uint32_t handle; // 0 = refused
};

struct Close {
    uint32_t handle;
};

struct SetTrap {
    uint32_t handle;
    uint32_t trap;
    uint32_t arm; // 1 arm, 0 disarm
};

struct Monitor {
    uint32_t handle;
    uint32_t code;
    uint32_t inSize;   // 0 or 4
    int32_t inValue;   // when inSize is 4
    uint32_t maxBytes; // the caller's payload capacity (its out-size less 4)
};

enum class ValueKind : uint32_t { None = 0, Int32 = 1, Float = 2, Text = 3, Samples = 4 };

constexpr uint32_t kMaxValueBytes = 800; // 200 samples; texts are at most 255 bytes
constexpr uint32_t kMaxTextBytes = 255;

// Variable size: the fixed part, then `length` bytes of value.
struct MonitorReply {
    int32_t result; // 1 = delivered
    uint32_t kind;  // a ValueKind
    uint32_t length;
    uint8_t data[kMaxValueBytes];
};
constexpr uint32_t kMonitorReplyFixed = offsetof(MonitorReply, data);

struct Control {
    uint32_t handle;
    uint32_t code;
    uint32_t inSize; // 0 or 4
    int32_t inValue;
};

struct Result {
    int32_t result;
};

struct TrapReply {
    int32_t result; // 1 = done
    int32_t state;  // what an event of this trap would carry now (41, 103, 105: the latest value; 109: the port)
};

struct Event {
    uint32_t handle;
    uint32_t trap;
    int32_t data;
};

// Line commands: what lorvexctl does to the telephone line and the remote modem.
enum class LineCmd : uint32_t {
    Dial = 1,
    Hangup,
    PortOpen,
    PortClose,
    CallWaiting,  // text: caller identification when flags has kHasText
    RemoteGrant,  // value: seconds, -1 unlimited
    RemoteRefuse, // flags kForSession: for the rest of the data call
    RemoteNoMoh,
    RemoteHold,
    RemoteResume,
    ProfileStore,
    ProfileClear,
    ProfileShow,
    SetFigure,    // value: monitor code; figure: the value; flags kAuto: let it drift again
    ThreeWay,     // value: 1 the line has three-way calling, 0 not
    UserResponse, // value: 1 accept, 2 disconnect, 3 reject, 4 resume, as a program's buttons send
    UserOutgoing, // an outgoing call, as a program's button asks for it
};

constexpr uint32_t kHasText = 1;
constexpr uint32_t kForSession = 2;
constexpr uint32_t kAuto = 4;

struct Line {
    uint32_t command; // a LineCmd
    int32_t value;
    float figure;
    uint32_t flags;
    char text[kMaxTextBytes + 1]; // zero-terminated
};

enum class LineStatus : int32_t { Done = 0, Refused = 1, BadRequest = 2 };

struct LineReply {
    int32_t status; // a LineStatus
    char text[508]; // what happened or why not; zero-terminated
};

// Pending: a profile learnt by a full training waits for a store that another program holds.
enum class ProfileKnown : uint32_t { None = 0, Stored = 1, Unreadable = 2, Damaged = 3, NotYetRead = 4, Pending = 5 };

struct StatusReply {
    uint32_t portOpen;
    int32_t connState;
    uint32_t connectMs;
    int32_t holdState;
    int32_t holdEvent;
    int32_t holdReply;
    int32_t grantedHold;   // seconds, -1 unlimited
    int32_t decisionLeft;  // seconds
    int32_t holdLeft;      // seconds of hold left; -1 unlimited; 0 not on hold
    uint32_t remoteGrants; // 1 the remote grants hold, 0 it refuses
    int32_t remoteGrantSeconds;
    uint32_t remoteFlags; // 1 supports modem-on-hold, 2 refuses for the session, 4 refused this call
    uint32_t threeWay;
    uint32_t profileStored; // a ProfileKnown
    uint32_t lastConnectQuick;
    uint32_t handles;
    uint32_t clients;
    float timeScale;
    uint32_t figuresValid;
    float figures[6]; // local mse, snr, rx power; remote mse, snr, rx power
    int32_t rates[4]; // local rx, tx; remote rx, tx (bps)
    uint32_t hasCaller;
    char caller[kMaxTextBytes + 1];
    uint32_t backEnd; // a BackEnd: which modem the service drives
};

enum class BackEnd : uint32_t { Simulated = 0, AtModem = 1 };

static_assert(sizeof(Header) == 8);
static_assert(sizeof(Hello) == 16 && sizeof(HelloReply) == 16);
static_assert(sizeof(Open) == 72);
static_assert(sizeof(MonitorReply) == kMonitorReplyFixed + kMaxValueBytes);
static_assert(sizeof(Line) == 272);
static_assert(sizeof(StatusReply) <= kMaxPayload && sizeof(LineReply) <= kMaxPayload);

} // namespace v92::lorvex::proto
