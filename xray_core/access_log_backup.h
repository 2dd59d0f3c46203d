#pragma once

#include "core_supervisor.h"

#include <string>

namespace xray_core {

// The backup of an access log sits beside it as "<log>.backup". A merge appends
// the whole lines written to the log since the last merge (a line still being
// written waits for the next one) and answers the backup's path in `data`; how
// far the log has been merged is kept in "<log>.backup.pos", so a restart of the
// program neither loses nor repeats lines. A log that was replaced or cut
// shorter is read again from its start. A log that does not exist yet merges
// nothing and answers the backup's path only when the backup holds lines. A
// clear empties the backup.
CoreResult MergeNewLogToBackup(const std::string &logPath);
CoreResult ClearBackupLog(const std::string &logPath);

std::string BackupPathFor(const std::string &logPath);

} // namespace xray_core
