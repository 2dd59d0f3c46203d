// Core libraries with fixed answers, built in three shapes to check which
// entry points the binding insists on: every entry point (FAKE_CORE_FULL), the
// two required ones only (FAKE_CORE_MINIMAL), and one without CGoStopXray
// (FAKE_CORE_NO_STOP).
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// {"success":true,"error":"","msg":"started","data":""}
char kStarted[] = "eyJzdWNjZXNzIjp0cnVlLCJlcnJvciI6IiIsIm1zZyI6InN0YXJ0ZWQiLCJkYXRhIjoiIn0=";
// {"success":true,"error":"","msg":"stopped","data":""}
char kStopped[] = "eyJzdWNjZXNzIjp0cnVlLCJlcnJvciI6IiIsIm1zZyI6InN0b3BwZWQiLCJkYXRhIjoiIn0=";
// {"success":false,"error":"no version here","msg":"","data":"fake-core 1.0"}
char kVersion[] =
    "eyJzdWNjZXNzIjpmYWxzZSwiZXJyb3IiOiJubyB2ZXJzaW9uIGhlcmUiLCJtc2ciOiIiLCJkYXRhIjoiZmFrZS1jb3JlIDEuMCJ9";
// {"success":true,"error":"","msg":"","data":"/fake/backup.log"}
char kMerged[] = "eyJzdWNjZXNzIjp0cnVlLCJlcnJvciI6IiIsIm1zZyI6IiIsImRhdGEiOiIvZmFrZS9iYWNrdXAubG9nIn0=";
// {"success":true}
char kCleared[] = "eyJzdWNjZXNzIjp0cnVlfQ==";
} // namespace

FAKE_EXPORT char *CGoRunXrayFromJSON(const char *)
{
    return kStarted;
}

#ifndef FAKE_CORE_NO_STOP
FAKE_EXPORT char *CGoStopXray()
{
    return kStopped;
}
#endif

#ifdef FAKE_CORE_FULL
FAKE_EXPORT char *CGoXrayVersion()
{
    return kVersion;
}

FAKE_EXPORT char *CGoMergeNewLogToBackupWithPath(const char *)
{
    return kMerged;
}

FAKE_EXPORT char *CGoClearBackupLogWithPath(const char *)
{
    return kCleared;
}
#endif
