// The codes of the modem interface by name: event traps and their data, monitor codes, control
// codes and the values they carry. The programs and the modem service both use these names.
#pragma once

#include <cstdint>

namespace v92::lorvex::code {

// Event traps (ModemSetTrap) and the data they carry.
constexpr uint32_t kTrapHoldEvent = 41;  // data: a HoldEvent value
constexpr uint32_t kTrapHoldReply = 103; // data: the remote side's HoldReply
constexpr uint32_t kTrapHoldState = 105; // data: the new HoldState
constexpr uint32_t kTrapPort = 109;      // data: kPortOpened or kPortClosed

constexpr int32_t kPortOpened = 0;
constexpr int32_t kPortClosed = 1;

// Monitor codes (ModemMonitor).
constexpr uint32_t kMonTxRate = 4;            // int32 bps
constexpr uint32_t kMonRxRate = 5;            // int32 bps
constexpr uint32_t kMonRxPower = 9;           // float dBm
constexpr uint32_t kMonMse = 14;              // float dB
constexpr uint32_t kMonSnr = 15;              // float dB
constexpr uint32_t kMonRemoteOffset = 200000; // remote figure = local code + this
constexpr uint32_t kMonLineSamples = 28;      // in-value kSamplesLine; up to 200 int32
constexpr uint32_t kMonHoldEvent = 41;        // latest HoldEvent
constexpr uint32_t kMonHoldTime = 102;        // granted hold seconds; kHoldUnlimited
constexpr uint32_t kMonHoldReply = 103;       // latest HoldReply
constexpr uint32_t kMonCallerId = 104;        // text, at most 255 bytes
constexpr uint32_t kMonHoldState = 105;       // HoldState
constexpr uint32_t kMonDecisionTime = 108;    // seconds left to decide
constexpr uint32_t kMonConnState = 3001;      // ConnState; fails while the port is closed
constexpr uint32_t kMonConnectTime = 3034;    // ms since Connected

constexpr int32_t kSamplesLine = 2;    // the only sample source: the received line signal
constexpr int32_t kHoldUnlimited = -1; // a granted hold time without a limit

// Control codes (ModemControl).
constexpr uint32_t kCtlHoldResponse = 2; // in: a HoldResponse
constexpr uint32_t kCtlOutgoingCall = 7;
constexpr uint32_t kCtlClearProfile = 3006;

enum HoldResponse : int32_t { kAccept = 1, kDisconnect = 2, kReject = 3, kResume = 4 };

// Values of event 41 and monitor 41.
enum HoldEvent : int32_t {
    kEventLineIdle = 1,     // no data call
    kEventDataCall = 11,    // the data call runs (again)
    kEventCallWaiting = 19, // a waiting call with its caller identification
    kEventAwaitResume = 21, // the data call is on hold, waiting to be resumed
};

// Replies of the remote modem to a hold request (event 103, monitor 103).
enum HoldReply : int32_t {
    kReplyNone = 0,
    kReplyGranted = 500,
    kReplyRefused = 501,
    kReplyRefusedForSession = 502,
    kReplyNotSupported = 503,
};

enum HoldState : int32_t {
    kNoWaitingCalls = 0,
    kWaitingCallDetected = 1,
    kCallerIdInProgress = 2,
    kWaitingForUserDecision = 3,
    kWaitingForCallResume = 4,
    kHoldRequestedByRemote = 5,
    kWaitingForCarrier = 6,
    kWaitingForModulationDisconnect = 7,
    kWaitingCallNotSupported = 8,
    kWaitingForRemoteReconnect = 9,
    kWaitingForLocalReconnect = 10,
    kWaitingForRemoteResume = 11,
    kOutgoingCallRequested = 12,
};

enum ConnState : int32_t {
    kUninitializing = 0,
    kIdle = 1,
    kOriginate = 2,
    kAnswer = 3,
    kV8bisHandshake = 4,
    kTraining = 5,
    kConnected = 6,
    kEscaped = 7,
    kLal = 8,
    kLalEscaped = 9,
    kRedial = 10,
};

} // namespace v92::lorvex::code
