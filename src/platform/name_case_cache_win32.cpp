// Windows finds names without regard to case itself: there is nothing to list or keep.
#include "platform/name_case_cache.h"

namespace platform {

NameCaseScope::NameCaseScope() = default;
NameCaseScope::~NameCaseScope() = default;

}  // namespace platform
