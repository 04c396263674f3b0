// Named points where a test can make the process die at once, as a power cut or kill -9 would,
// to check that what is on disk and in the databases still holds together afterwards. They are
// compiled in only in test builds (DUVO_FAIL_POINTS); elsewhere FailPoint() does nothing.
// A test build dies with exit status 99 at the point whose name is in DUVO_FAIL_POINT.
#ifndef DUVO_CORE_FAIL_POINT_H_
#define DUVO_CORE_FAIL_POINT_H_

#include <string_view>

namespace duvo {

inline constexpr int kFailPointExitCode = 99;

// Ends the process with kFailPointExitCode, without unwinding, flushing or closing anything,
// when the point `name` is chosen.
void FailPoint(std::string_view name);

// Whether this build has the fail points at all (a test that needs them skips otherwise).
bool FailPointsCompiledIn();

}  // namespace duvo

#endif  // DUVO_CORE_FAIL_POINT_H_
