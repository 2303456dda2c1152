// Preparing download.ifo before a plan is downloaded: a file for another target version is cut
// to its header; the records of the same target are revised against the temporary files on disk
// and loaded into the download record table, so the transfer worker continues where the last
// run stopped.
#pragma once

#include <cstdint>

#include "net/download_record.h"
#include "platform/path_text.h"

namespace engine {

// Clears the table, then creates, re-heads or reads download.ifo in the start directory.
// Records whose temporary file lies outside the start directory are neither loaded nor acted on.
void PrepareResumeFile(std::uint32_t targetVersion, net::TransferContext& context);

// Clears what a finished update leaves when the process ends just after recording the version:
// download.ifo of a plan no newer than the installed version (the update is done; only an apply
// stage would have deleted it), and the temporaries of the session's own small files, written
// beside them and renamed into place. Run at the start of a session, under the game folder lock.
void ClearFinishedUpdate(std::uint32_t installedVersion, const net::TransferContext& context);

// Deletes the temporaries a killed writer of the game's small state files (the version, the
// bookkeeping, what the install trusts, the test-server list) left beside them in the folder:
// each is written beside its file and renamed into place. Run under the game folder lock.
void ClearSmallFileTemporaries(const platform::Path& folder);

// The record as the next run should see it, given the temporary file it names (may delete it).
net::DownloadRecord ReviseRecord(net::DownloadRecord record, const platform::Path& temporary);

}  // namespace engine
