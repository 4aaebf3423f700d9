#pragma once

// Structured logging: levels, key/value attributes, JSON-lines and text handlers over sinks.

#include "framework/pkg/logging/default.hpp"
#include "framework/pkg/logging/handler.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/level.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"
#include "framework/pkg/logging/value.hpp"
