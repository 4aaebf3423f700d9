#pragma once

// The monitors laid out in device-independent pixels (DIP) beside their physical layout, so that
// windows can be placed and sized in DIP across monitors of different scale factors.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

struct Point {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  bool operator==(const Size&) const = default;
};

// Right and bottom edges (X + Width, Y + Height) are exclusive.
struct Rect {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;

  [[nodiscard]] Point Origin() const { return {X, Y}; }
  [[nodiscard]] Point Corner() const { return {X + Width, Y + Height}; }
  [[nodiscard]] Point InsideCorner() const { return {X + Width - 1, Y + Height - 1}; }
  [[nodiscard]] application::Size Size() const { return {Width, Height}; }
  [[nodiscard]] bool IsEmpty() const { return Width <= 0 || Height <= 0; }
  [[nodiscard]] bool Contains(Point point) const;
  // The zero Rect when either is empty or they do not overlap (touching edges do not).
  [[nodiscard]] Rect Intersect(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

// One monitor.
struct Screen {
  // The monitor handle in decimal.
  std::string ID;
  // The GDI device name.
  std::string Name;
  // Effective DPI / 96.
  float ScaleFactor = 1.0F;
  // Always Bounds.X and Bounds.Y.
  std::int64_t X = 0;
  std::int64_t Y = 0;
  // Always the size of Bounds.
  application::Size Size;
  // In the DIP layout.
  Rect Bounds;
  // As the system reports it.
  Rect PhysicalBounds;
  // The monitor without taskbar and docked bars, in the DIP layout.
  Rect WorkArea;
  Rect PhysicalWorkArea;
  bool IsPrimary = false;
  float Rotation = 0;

  [[nodiscard]] Point Origin() const { return {X, Y}; }

  // A start point is a pixel (its last column maps to the last column); an end point is the
  // exclusive far edge of a rectangle (the far edge maps to the far edge).
  [[nodiscard]] Point dipToPhysicalPoint(Point dip, bool isStart) const;
  [[nodiscard]] Point physicalToDipPoint(Point physical, bool isStart) const;
  [[nodiscard]] Rect dipToPhysicalRect(const Rect& dip) const;
  [[nodiscard]] Rect physicalToDipRect(const Rect& physical) const;
};

void to_json(nlohmann::json& j, const Point& point);
void to_json(nlohmann::json& j, const application::Size& size);
void to_json(nlohmann::json& j, const Rect& rect);
void to_json(nlohmann::json& j, const Screen& screen);

// The edge of the parent that a placed screen touches.
enum class Alignment : int { none = -1, top = 0, right = 1, bottom = 2, left = 3 };
// Where a placement's offset counts from along the parent's edge.
enum class OffsetReference : int { begin = 0, end = 1 };

// One screen placed against a touching parent screen during layout.
struct ScreenPlacement {
  std::shared_ptr<Screen> screen;
  std::shared_ptr<Screen> parent;
  Alignment alignment = Alignment::none;
  // DIP of the parent, along the edge.
  std::int64_t offset = 0;
  OffsetReference offsetReference = OffsetReference::begin;
};

// The monitors of the application. Layouts run on the main thread; the list queries may be made
// from any thread.
class ScreenManager {
 public:
  ScreenManager() = default;
  ScreenManager(const ScreenManager&) = delete;
  ScreenManager& operator=(const ScreenManager&) = delete;

  // Replaces the list with new records made from `screens` and lays them out; a failed layout
  // keeps the previous list and primary.
  [[nodiscard]] Result<> LayoutScreens(std::vector<Screen> screens);

  // The list of the last layout; records are never changed once handed out.
  [[nodiscard]] std::vector<std::shared_ptr<Screen>> GetAll() const;
  // None before the first layout.
  [[nodiscard]] std::shared_ptr<Screen> GetPrimary() const;
  [[nodiscard]] std::shared_ptr<Screen> GetByID(const std::string& id) const;
  [[nodiscard]] std::shared_ptr<Screen> GetByIndex(std::int64_t index) const;

  // Before the first layout the searches find no screen and the conversions give their input
  // unchanged: with nothing known, no scale applies.
  [[nodiscard]] std::shared_ptr<Screen> ScreenNearestDipPoint(Point dip) const;
  [[nodiscard]] std::shared_ptr<Screen> ScreenNearestPhysicalPoint(Point physical) const;
  [[nodiscard]] std::shared_ptr<Screen> ScreenNearestDipRect(const Rect& dip) const;
  [[nodiscard]] std::shared_ptr<Screen> ScreenNearestPhysicalRect(const Rect& physical) const;

  [[nodiscard]] Point DipToPhysicalPoint(Point dip) const;
  [[nodiscard]] Point PhysicalToDipPoint(Point physical) const;
  [[nodiscard]] Rect DipToPhysicalRect(const Rect& dip) const;
  [[nodiscard]] Rect PhysicalToDipRect(const Rect& physical) const;

 private:
  struct layout {
    std::vector<std::shared_ptr<Screen>> screens;
    std::shared_ptr<Screen> primary;
  };
  [[nodiscard]] layout snapshot() const;
  [[nodiscard]] Result<> calculateScreenPlacements();

  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<Screen>> screens_;
  std::shared_ptr<Screen> primaryScreen_;
};

}  // namespace fenro::application
