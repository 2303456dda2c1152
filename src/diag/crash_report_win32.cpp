// Windows has no reader of the crashed process yet: the fault trap there reports nothing, so this
// is never reached with a real record.
#include "diag/crash_report.h"

namespace diag {

std::string WriteCrashReport(ReportWriter&, const platform::FaultRecord&) { return {}; }

}  // namespace diag
