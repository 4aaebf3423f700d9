#pragma once

// Tasks, queues, multi-way waits, timers, contexts and waiting helpers.

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/conc/timer.hpp"
