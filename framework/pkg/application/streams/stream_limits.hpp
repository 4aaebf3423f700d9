#pragma once

// The budgets of streams, per session and connection and for the whole process, and their
// timings. The defaults are the product's; tests make a manager with smaller ones to reach a
// budget without queueing hundreds of megabytes, and with shorter times to see reaping and expiry.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "framework/pkg/conc/queue.hpp"

namespace fenro::application {

struct streamLimits {
  // One message a handler sends.
  std::size_t maxMessage = 64u << 20;

  // Sessions of one window and in all; a poll of a newer page load of the window is admitted
  // beyond them, since it retires the older ones.
  std::size_t sessionsPerWindow = 16;
  std::size_t sessionsTotal = 1024;

  // Native-to-page frames queued in one session. A data frame is always taken when no data
  // frame is queued, so one large message is never refused for the byte budget alone.
  std::size_t sessionDataFrames = 256;
  std::size_t sessionDataBytes = 8u << 20;
  std::size_t sessionControls = 256;
  std::size_t sessionCloses = 256;
  // Connections of a session, together with the close frames still queued for the page.
  std::size_t sessionConns = 256;

  // Page-to-native messages queued for one connection; one is always taken by an empty queue.
  std::size_t connMessages = 256;
  std::size_t connBytes = 8u << 20;

  // Over all sessions and connections.
  std::size_t processOutBytes = 256u << 20;
  std::size_t processOutFrames = 8192;
  std::size_t processControls = 4096;
  std::size_t processCloses = 4096;
  std::size_t processConns = 4096;
  std::size_t processInBytes = 256u << 20;
  std::size_t processInMessages = 8192;
  std::size_t processChunkBytes = 128u << 20;
  std::size_t processChunkParts = 4096;

  // The chunk sets of one session: how many, how many bytes, and how long a set may wait for its
  // missing parts (or an assembled one for its retry).
  std::size_t chunkSets = 256;
  std::size_t chunkStoreBytes = 64u << 20;
  conc::Duration chunkSetLifetime = std::chrono::seconds(20);

  // A session is reaped after this long without a sign of life, looked at every `reapInterval`.
  conc::Duration idleWithoutConns = std::chrono::seconds(60);
  conc::Duration idleWithConns = std::chrono::seconds(600);
  conc::Duration reapInterval = std::chrono::seconds(20);

  // How long a poll waits for frames, and how many bytes of frames one answer carries (each
  // frame's data and 9 bytes of its header; at least one frame).
  conc::Duration pollWait = std::chrono::seconds(20);
  std::size_t pollBytes = 1u << 20;
};

}  // namespace fenro::application
