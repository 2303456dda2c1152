// Window style bits the controls use, and the group walk that kStyleGroup defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uikit {

inline constexpr std::uint32_t kStyleGroup = 0x00020000;     // a group of controls starts here
inline constexpr std::uint32_t kStyleDisabled = 0x08000000;
inline constexpr std::uint32_t kStyleHidden = 0x40000000;    // created without being shown

// The positions of the other controls of the group of the control at `at`, given every
// control's style in creation order: starting after it and going round its group.
std::vector<std::size_t> GroupOrder(const std::vector<std::uint32_t>& styles, std::size_t at);

}  // namespace uikit
