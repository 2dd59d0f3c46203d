#pragma once

// Why an HTTP request gave no answer with a status of 200 to 299, as the HTTP
// clients of the application and of the in-house packages tell it. A
// ReplyWatch ends a reply as one of the three time-outs or as cancel.

namespace vrel::async {

enum class TransportKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
};

} // namespace vrel::async
