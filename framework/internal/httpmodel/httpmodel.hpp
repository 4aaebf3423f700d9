#pragma once

// The in-process HTTP model of the asset host: headers, requests, response writers and handlers,
// content types and ranged replies.

#include "framework/internal/httpmodel/body.hpp"
#include "framework/internal/httpmodel/content.hpp"
#include "framework/internal/httpmodel/header.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
