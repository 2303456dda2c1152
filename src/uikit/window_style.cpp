/*
 * Lists the rest of a control's group, from just after it up to the next kStyleGroup mark, then
 * round from the group's start.
 */
#include "uikit/window_style.h"

namespace uikit {

std::vector<std::size_t> GroupOrder(const std::vector<std::uint32_t>& styles, std::size_t at) {
  if (at >= styles.size()) return {};
  std::size_t first = at;
  while (first > 0 && !(styles[first] & kStyleGroup)) --first;
  std::size_t last = at + 1;
  while (last < styles.size() && !(styles[last] & kStyleGroup)) ++last;
  std::vector<std::size_t> members;
  // For at = 3 in the styles G,-,G,-,-, first is 2 and last is 5, so the result is {4, 2}.
  for (std::size_t i = at + 1; i < last; ++i) members.push_back(i);
  for (std::size_t i = first; i < at; ++i) members.push_back(i);
  return members;
}

}  // namespace uikit
