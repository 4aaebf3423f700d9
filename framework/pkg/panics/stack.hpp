#pragma once

// Stack capture and symbol resolution, one implementation per platform.

#include <cstdint>
#include <string>
#include <vector>

namespace fenro::panics {

struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

// Return addresses of the current stack, innermost first. The list begins at `anchor` (a return
// address the caller took with __builtin_return_address) and then leaves out `skip` more frames.
// Anchoring by address rather than counting frames keeps the result right where sanitizers or the
// system add frames of their own.
std::vector<std::uintptr_t> captureStack(void* anchor, int skip, int maxFrames);
// Frames the capture itself may add before the anchor.
inline constexpr int kSlackFrames = 8;

// The part of a raw capture that begins at `anchor`, less `skip` frames, at most `maxFrames`; the
// whole capture after the slack when the anchor is not found.
std::vector<std::uintptr_t> anchoredSlice(void* const* raw, int count, void* anchor, int skip,
                                          int maxFrames);

std::vector<Frame> resolveFrames(const std::vector<std::uintptr_t>& addresses);

// Each frame as "function\n\tat file:line\n".
std::string formatFrames(const std::vector<Frame>& frames);

// Full traces hold at most this many frames.
inline constexpr int kMaxFullFrames = 256;

}  // namespace fenro::panics
