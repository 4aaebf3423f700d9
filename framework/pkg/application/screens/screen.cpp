/*
 * Turns the monitors' physical rectangles into one layout in device-independent pixels (DIP), and
 * converts points and rectangles between the two. LayoutScreens copies the records and
 * calculateScreenPlacements walks outwards from the primary screen, noting how each screen touches
 * its parent; only then are sizes scaled, screens put back against their parents and overlaps
 * removed. The searches and conversions work on a snapshot of the list and the primary, which
 * share one lock with the layout. Before the first successful layout there are no screens, and the
 * manager's conversions return their input unchanged.
 */
#include "framework/pkg/application/screens/screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

namespace fenro::application {

// The right and bottom edges are outside: a screen at X 0 with Width 1920 holds 0 to 1919.
// Neighbours that share an edge therefore never both claim a point.
bool Rect::Contains(Point point) const {
  return X <= point.X && point.X < X + Width && Y <= point.Y && point.Y < Y + Height;
}

Rect Rect::Intersect(const Rect& other) const {
  if (IsEmpty() || other.IsEmpty()) return {};
  const std::int64_t left = std::max(X, other.X);
  const std::int64_t top = std::max(Y, other.Y);
  const std::int64_t right = std::min(X + Width, other.X + other.Width);
  const std::int64_t bottom = std::min(Y + Height, other.Y + other.Height);
  // Rectangles that only touch give an empty result, not one of zero width at the shared edge.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

namespace {

// One axis of a point conversion: `rel` scaled, except that the screen's last pixel (start
// points) or far edge (end points) maps exactly onto the other side's.
std::int64_t convertAxis(std::int64_t rel, double scaled, std::int64_t fromExtent,
                         std::int64_t toExtent, bool isStart) {
  // A start point names a pixel, whose last index is extent - 1; an end point is the edge itself,
  // at extent. Without the pin, rounding misses the border: 1280 DIP at scale 1.5 cover 1920
  // pixels, but the last one, 1279, scales to floor(1918.5) = 1918 instead of 1919.
  const std::int64_t e = isStart ? 1 : 0;
  if (rel == fromExtent - e) return toExtent - e;
  return static_cast<std::int64_t>(scaled);
}

}  // namespace

// Scales the distance from the screen's own origin, because the DIP and physical origins of a
// screen can differ. Rounding down here pairs with rounding up in physicalToDipPoint, so a DIP
// point survives the round trip: at 1.5, 3 becomes floor(4.5) = 4, and 4 returns as ceil(2.67) =
// 3.
Point Screen::dipToPhysicalPoint(Point dip, bool isStart) const {
  const double scale = ScaleFactor;
  const std::int64_t relX = dip.X - Bounds.X;
  const std::int64_t relY = dip.Y - Bounds.Y;
  return {
      PhysicalBounds.X + convertAxis(relX, std::floor(static_cast<double>(relX) * scale),
                                     Bounds.Width, PhysicalBounds.Width, isStart),
      PhysicalBounds.Y + convertAxis(relY, std::floor(static_cast<double>(relY) * scale),
                                     Bounds.Height, PhysicalBounds.Height, isStart),
  };
}

Point Screen::physicalToDipPoint(Point physical, bool isStart) const {
  const double scale = ScaleFactor;
  const std::int64_t relX = physical.X - PhysicalBounds.X;
  const std::int64_t relY = physical.Y - PhysicalBounds.Y;
  return {
      Bounds.X + convertAxis(relX, std::ceil(static_cast<double>(relX) / scale),
                             PhysicalBounds.Width, Bounds.Width, isStart),
      Bounds.Y + convertAxis(relY, std::ceil(static_cast<double>(relY) / scale),
                             PhysicalBounds.Height, Bounds.Height, isStart),
  };
}

// Converts the two corners and subtracts, instead of scaling the size, so rectangles that share an
// edge still share it afterwards. The size then depends on the position: at 1.5, a 1 DIP wide
// rectangle is 1 pixel wide at x 0 (edges 0 and 1) but 2 at x 1 (edges 1 and 3).
Rect Screen::dipToPhysicalRect(const Rect& dip) const {
  const Point start = dipToPhysicalPoint(dip.Origin(), true);
  const Point end = dipToPhysicalPoint(dip.Corner(), false);
  return {start.X, start.Y, end.X - start.X, end.Y - start.Y};
}

// Works by corners like dipToPhysicalRect, but rounds up. A narrow rectangle can lose its width:
// at 1.5, the edges 2 and 3 both become 2.
Rect Screen::physicalToDipRect(const Rect& physical) const {
  const Point start = physicalToDipPoint(physical.Origin(), true);
  const Point end = physicalToDipPoint(physical.Corner(), false);
  return {start.X, start.Y, end.X - start.X, end.Y - start.Y};
}

namespace {

// A 32-bit float as the number its shortest decimal form names: 1.1f is written 1.1, not as the
// nearest 64-bit value 1.100000023841858.
double shortestFloat(float value) {
  return std::stod(fmt::format("{}", value));
}

}  // namespace

// nlohmann::json finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of their types. The one for Screen relies on those for Size and Rect.
void to_json(nlohmann::json& j, const Point& point) {
  j = nlohmann::json{{"X", point.X}, {"Y", point.Y}};
}

void to_json(nlohmann::json& j, const application::Size& size) {
  j = nlohmann::json{{"Width", size.Width}, {"Height", size.Height}};
}

void to_json(nlohmann::json& j, const Rect& rect) {
  j = nlohmann::json{{"X", rect.X}, {"Y", rect.Y}, {"Width", rect.Width}, {"Height", rect.Height}};
}

void to_json(nlohmann::json& j, const Screen& screen) {
  j = nlohmann::json{
      {"ID", screen.ID},
      {"Name", screen.Name},
      {"ScaleFactor", shortestFloat(screen.ScaleFactor)},
      {"X", screen.X},
      {"Y", screen.Y},
      {"Size", screen.Size},
      {"Bounds", screen.Bounds},
      {"PhysicalBounds", screen.PhysicalBounds},
      {"WorkArea", screen.WorkArea},
      {"PhysicalWorkArea", screen.PhysicalWorkArea},
      {"IsPrimary", screen.IsPrimary},
      {"Rotation", shortestFloat(screen.Rotation)},
  };
}

// --- layout

namespace {

// The edges of a screen during layout: its origin and the extent of its Bounds.
struct edges {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;
  std::int64_t bottom;
};

// The unit depends on the stage: physical pixels while parents are being searched for, DIP once
// applyDPIScaling has run. Two screens may be compared only at the same stage.
edges edgesOf(const Screen& s) {
  return {s.X, s.Y, s.X + s.Bounds.Width, s.Y + s.Bounds.Height};
}

// The overlap of two screens written as limits. On each axis, max below min means they overlap,
// equal means they meet at an edge, and above means there is a gap.
struct contact {
  std::int64_t maxLeft;
  std::int64_t maxTop;
  std::int64_t minRight;
  std::int64_t minBottom;
};

contact contactOf(const Screen& a, const Screen& b) {
  const edges ea = edgesOf(a);
  const edges eb = edgesOf(b);
  return {std::max(ea.left, eb.left), std::max(ea.top, eb.top), std::min(ea.right, eb.right),
          std::min(ea.bottom, eb.bottom)};
}

// Meeting at a corner counts.
bool touches(const Screen& a, const Screen& b) {
  const contact c = contactOf(a, b);
  // One axis must meet exactly while the other overlaps or meets. Screens that overlap in area do
  // not count as touching.
  return (c.maxLeft == c.minRight && c.maxTop <= c.minBottom) ||
         (c.maxTop == c.minBottom && c.maxLeft <= c.minRight);
}

// Tells on which side of `p` the screen `s` lies: if `p` spans 0 to 1920 and `s` starts at 1920,
// maxLeft equals s.X and the answer is right. When only corners meet, both axes match and one has
// to be chosen: both lower corners count as bottom, the upper left as left and the upper right as
// top.
Alignment alignmentOf(const Screen& s, const Screen& p) {
  const contact c = contactOf(s, p);
  const bool vertical = c.maxLeft == c.minRight;
  const bool horizontal = c.maxTop == c.minBottom;
  if (vertical && horizontal) {
    if (s.Y == c.maxTop) return Alignment::bottom;
    if (p.X == c.maxLeft) return Alignment::left;
    return Alignment::top;
  }
  if (vertical) return s.X == c.maxLeft ? Alignment::right : Alignment::left;
  if (horizontal) return s.Y == c.maxTop ? Alignment::bottom : Alignment::top;
  return Alignment::none;
}

// floor(A x B), A and B and their product in 32-bit floating point as the layout prescribes.
std::int64_t floorOfProduct(float a, float b) {
  // Storing the product in a float rounds it to 32 bits before the floor. With a 64-bit product, a
  // value next to a whole number could fall to the other side of it.
  const float product = a * b;
  return static_cast<std::int64_t>(std::floor(static_cast<double>(product)));
}

// Records where `s` sits along the edge it shares with `p`, as a DIP offset from one end of that
// edge. It needs physical sizes, so it must run before either screen is scaled.
ScreenPlacement placementOf(const std::shared_ptr<Screen>& s, const std::shared_ptr<Screen>& p) {
  ScreenPlacement placement{.screen = s, .parent = p, .alignment = alignmentOf(*s, *p)};
  const edges es = edgesOf(*s);
  const edges ep = edgesOf(*p);
  // Positions along the shared edge, measured from the parent's start: the parent covers 0 to
  // pLen, the screen sStart to sEnd.
  std::int64_t pStart = 0;
  std::int64_t pLen = 0;
  std::int64_t sStart = 0;
  std::int64_t sEnd = 0;
  switch (placement.alignment) {
    case Alignment::top:
    case Alignment::bottom:
      pStart = ep.left;
      pLen = ep.right - pStart;
      sStart = es.left - pStart;
      sEnd = es.right - pStart;
      break;
    case Alignment::left:
    case Alignment::right:
      pStart = ep.top;
      pLen = ep.bottom - pStart;
      sStart = es.top - pStart;
      sEnd = es.bottom - pStart;
      break;
    // Not reached for screens that touch, the only ones calculateScreenPlacements passes in.
    case Alignment::none:
      break;
  }
  const std::int64_t sLen = sEnd - sStart;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  // Tested first, so screens flush at the far end stay flush there after scaling. Two 1080-high
  // screens side by side, the parent at scale 1 and the other at 1.5, end up with the 720 DIP one
  // starting at 1080 - 720 = 360.
  if (sEnd == pLen) {
    placement.offsetReference = OffsetReference::end;
    placement.offset = 0;
  } else if (sStart >= 0) {
    placement.offsetReference = OffsetReference::begin;
    // The fraction of the parent's length, applied to its DIP length: a 1080-high parent at 1.5
    // with the screen starting at 270 gives floor(720 x 0.25) = 180.
    placement.offset = floorOfProduct(f(pLen) / p->ScaleFactor, f(sStart) / f(pLen));
  } else if (sEnd <= pLen) {
    // The screen sticks out before the parent's start only, so the distance is taken from the far
    // end. With a 1080-high parent at 1.5 and a screen from -270 to 810, the offset is floor(720 x
    // 270 / 1080) = 180.
    placement.offsetReference = OffsetReference::end;
    placement.offset = floorOfProduct(f(pLen) / p->ScaleFactor, f(pLen - sEnd) / f(pLen));
  } else {
    // Overhanging both ends: a negative offset in the screen's own DIP.
    placement.offsetReference = OffsetReference::begin;
    // A 2160-high screen at scale 2 that starts 540 above a 1080-high parent gets floor(1080 x
    // -0.25) = -270.
    placement.offset = floorOfProduct(f(sLen) / s->ScaleFactor, f(sStart) / f(sLen));
  }
  return placement;
}

// Rounds up so that a partly covered DIP still counts: 1366 pixels at 1.5 are 910.67, hence 911.
std::int64_t ceilDiv(std::int64_t value, double scale) {
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(value) / scale));
}

// DIP sizes from the physical ones; the origin stays where it is.
void applyDPIScaling(Screen& s) {
  if (s.ScaleFactor == 1.0F) return;
  const double scale = s.ScaleFactor;
  // The work area's inset from the screen origin is scaled in place, while the sizes below are
  // taken from the physical rectangles. A second run on the same record would therefore shrink the
  // inset again.
  s.WorkArea.X = s.Bounds.X + ceilDiv(s.WorkArea.X - s.Bounds.X, scale);
  s.WorkArea.Y = s.Bounds.Y + ceilDiv(s.WorkArea.Y - s.Bounds.Y, scale);
  s.Bounds.Width = ceilDiv(s.PhysicalBounds.Width, scale);
  s.Bounds.Height = ceilDiv(s.PhysicalBounds.Height, scale);
  s.WorkArea.Width = ceilDiv(s.PhysicalWorkArea.Width, scale);
  s.WorkArea.Height = ceilDiv(s.PhysicalWorkArea.Height, scale);
  s.Size = {s.Bounds.Width, s.Bounds.Height};
}

void moveTo(Screen& s, std::int64_t x, std::int64_t y) {
  // The work area moves first because its shift is measured from the old X and Y, which the next
  // lines overwrite.
  s.WorkArea.X += x - s.X;
  s.WorkArea.Y += y - s.Y;
  s.X = s.Bounds.X = x;
  s.Y = s.Bounds.Y = y;
}

// Turns a placement back into a DIP position. The parent must already be scaled and in its final
// place, and the screen already scaled, since both Bounds are read here.
void applyPlacement(const ScreenPlacement& placement) {
  Screen& s = *placement.screen;
  const Screen& p = *placement.parent;
  const auto along = [&](std::int64_t parentLen, std::int64_t screenLen) {
    std::int64_t off = placement.offset;
    if (placement.offsetReference == OffsetReference::end) {
      // Counts back from the far end: a parent and a screen of 720 each with an offset of 180 give
      // 720 - 180 - 720 = -180.
      off = parentLen - placement.offset - screenLen;
    }
    // Keeps the offset between -screenLen and parentLen. At either limit the two screens still
    // meet at a corner; beyond it they would come apart.
    off = std::min(off, parentLen);
    return std::max(off, -screenLen);
  };
  switch (placement.alignment) {
    case Alignment::top:
    case Alignment::bottom: {
      const std::int64_t x = p.Bounds.X + along(p.Bounds.Width, s.Bounds.Width);
      const std::int64_t y = placement.alignment == Alignment::top ? p.Bounds.Y - s.Bounds.Height
                                                                   : p.Bounds.Y + p.Bounds.Height;
      moveTo(s, x, y);
      break;
    }
    case Alignment::left:
    case Alignment::right: {
      const std::int64_t y = p.Bounds.Y + along(p.Bounds.Height, s.Bounds.Height);
      // Across the edge the screen is set flush with the parent's DIP border, which closes the gap
      // left by scaling: to the right of a 1920-wide parent at 1.5, it moves from 1920 to 1280.
      const std::int64_t x = placement.alignment == Alignment::left ? p.Bounds.X - s.Bounds.Width
                                                                    : p.Bounds.X + p.Bounds.Width;
      moveTo(s, x, y);
      break;
    }
    case Alignment::none:
      break;
  }
}

// Strict comparisons, so screens that share only an edge or a corner do not overlap and are left
// alone by removeOverlaps.
bool overlaps(const Screen& a, const Screen& b) {
  const contact c = contactOf(a, b);
  return c.maxLeft < c.minRight && c.maxTop < c.minBottom;
}

void shift(Screen& s, std::int64_t dx, std::int64_t dy) {
  s.X += dx;
  s.Bounds.X += dx;
  s.WorkArea.X += dx;
  s.Y += dy;
  s.Bounds.Y += dy;
  s.WorkArea.Y += dy;
}

// Moves `s` out of `o` along the axis that needs the longer way out; ties along x.
void moveOut(Screen& s, const Screen& o) {
  const edges es = edgesOf(s);
  const edges eo = edgesOf(o);
  // The direction follows the sign of the coordinate: a screen at X 0 or more goes past the right
  // edge of `o`, one at negative X goes past its left edge. Y works the same way, so screens are
  // pushed away from the origin.
  const std::int64_t dx = s.X >= 0 ? eo.right - s.X : eo.left - es.right;
  const std::int64_t dy = s.Y >= 0 ? eo.bottom - s.Y : eo.top - es.bottom;
  // Takes the smaller of the two shifts: with dx 40 and dy 300 the screen moves 40 along x.
  if (std::abs(dy) >= std::abs(dx)) {
    shift(s, dx, 0);
  } else {
    shift(s, 0, dy);
  }
}

// The rank of a screen with no chain of parents to the primary. It also limits the walk in
// depthOf, which could otherwise circle for ever if screens share an ID.
constexpr int kUnplacedDepth = 100;

// Scaling and placement look only at a screen and its parent, so two screens with different
// parents can end up on top of each other. Screens are ranked by their number of steps from the
// primary, and in each overlapping pair the later one moves.
void removeOverlaps(const std::vector<std::shared_ptr<Screen>>& screens, const Screen& primary,
                    const std::vector<ScreenPlacement>& placements) {
  std::map<std::string, std::string> parentOf;
  for (const ScreenPlacement& placement : placements) {
    parentOf[placement.screen->ID] = placement.parent->ID;
  }
  const auto depthOf = [&](const Screen& s) {
    int depth = 0;
    std::string id = s.ID;
    while (id != primary.ID && depth < kUnplacedDepth) {
      auto it = parentOf.find(id);
      if (it == parentOf.end()) return kUnplacedDepth;
      id = it->second;
      ++depth;
    }
    return depth;
  };
  struct ranked {
    std::shared_ptr<Screen> screen;
    int depth;
    std::int64_t distance;
  };
  std::vector<ranked> order;
  order.reserve(screens.size());
  // The distance is the squared one from the origin to the screen's DIP corner, so it must be
  // taken after placement.
  for (const auto& s : screens) order.push_back({s, depthOf(*s), s->X * s->X + s->Y * s->Y});
  std::stable_sort(order.begin(), order.end(), [](const ranked& a, const ranked& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.distance != b.distance) return a.distance < b.distance;
    // The ID settles equal depth and distance, so the result does not depend on the order in which
    // the system lists the monitors.
    return a.screen->ID < b.screen->ID;
  });
  // Starts at 1 because the first in rank, the primary when IDs are distinct, is the fixed point
  // and never moves.
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (overlaps(*order[i].screen, *order[j].screen)) {
        moveOut(*order[i].screen, *order[j].screen);
      }
    }
  }
}

}  // namespace

// Replaces the whole layout or nothing: an empty list or a failed calculation leaves the previous
// screens and primary in force.
Result<> ScreenManager::LayoutScreens(std::vector<Screen> screens) {
  if (screens.empty()) return std::unexpected(Error("screens parameter is nil or empty"));
  // Records of their own: screens handed out by an earlier layout, or still held by the caller,
  // keep their values.
  std::vector<std::shared_ptr<Screen>> fresh;
  fresh.reserve(screens.size());
  for (Screen& s : screens) fresh.push_back(std::make_shared<Screen>(std::move(s)));

  // Taken exclusively and held until the calculation has ended, so readers see the old layout or
  // the finished new one.
  std::unique_lock guard(mu_);
  auto previousScreens = std::move(screens_);
  auto previousPrimary = std::move(primaryScreen_);
  screens_ = std::move(fresh);
  if (Result<> laidOut = calculateScreenPlacements(); !laidOut) {
    screens_ = std::move(previousScreens);
    primaryScreen_ = std::move(previousPrimary);
    return laidOut;
  }
  return {};
}

// Call with mu_ held exclusively. It fills primaryScreen_ and edits the records in screens_, and
// fails unless exactly one screen is marked primary.
Result<> ScreenManager::calculateScreenPlacements() {
  primaryScreen_.reset();
  std::vector<std::shared_ptr<Screen>> unplaced;
  for (const auto& s : screens_) {
    if (s->IsPrimary) {
      primaryScreen_ = s;
    } else {
      unplaced.push_back(s);
    }
  }
  if (!primaryScreen_) return std::unexpected(Error("no primary screen found"));
  // Catches more than one primary: of three screens with two marked, one is left unplaced where
  // two are expected.
  if (unplaced.size() != screens_.size() - 1) {
    return std::unexpected(Error("invalid primary screen found"));
  }

  // Depth first from the primary, on the physical values; each screen is placed against the
  // first parent found to touch it.
  std::vector<ScreenPlacement> placements;
  std::vector<std::shared_ptr<Screen>> stack{primaryScreen_};
  while (!stack.empty()) {
    std::shared_ptr<Screen> parent = stack.back();
    stack.pop_back();
    std::vector<std::shared_ptr<Screen>> touching;
    // A screen leaves `unplaced` as soon as a parent claims it, so it gets a single placement and
    // the walk is sure to end.
    std::erase_if(unplaced, [&](const std::shared_ptr<Screen>& s) {
      if (!touches(*s, *parent)) return false;
      touching.push_back(s);
      return true;
    });
    for (const auto& s : touching) {
      // Nothing is scaled during the walk: touches and placementOf compare physical edges, and
      // these would no longer meet once one screen had shrunk.
      placements.push_back(placementOf(s, parent));
      stack.push_back(s);
    }
  }

  // Parents come before their children in the placement list, so each is placed before use.
  applyDPIScaling(*primaryScreen_);
  for (const ScreenPlacement& placement : placements) {
    // Scaling comes first because applyPlacement needs the screen's DIP size to set it left of or
    // above its parent.
    applyDPIScaling(*placement.screen);
    applyPlacement(placement);
  }
  removeOverlaps(screens_, *primaryScreen_, placements);
  return {};
}

std::vector<std::shared_ptr<Screen>> ScreenManager::GetAll() const {
  std::shared_lock guard(mu_);
  return screens_;
}

// Null until a layout has succeeded.
std::shared_ptr<Screen> ScreenManager::GetPrimary() const {
  std::shared_lock guard(mu_);
  return primaryScreen_;
}

// Returns the first match in layout order, or null when no screen has the ID.
std::shared_ptr<Screen> ScreenManager::GetByID(const std::string& id) const {
  std::shared_lock guard(mu_);
  for (const auto& s : screens_) {
    if (s->ID == id) return s;
  }
  return nullptr;
}

// The index follows the order of the list given to LayoutScreens; a negative index or one past the
// end gives null.
std::shared_ptr<Screen> ScreenManager::GetByIndex(std::int64_t index) const {
  std::shared_lock guard(mu_);
  if (index < 0 || index >= static_cast<std::int64_t>(screens_.size())) return nullptr;
  return screens_[static_cast<std::size_t>(index)];
}

// --- searches and conversions

ScreenManager::layout ScreenManager::snapshot() const {
  // Layouts replace the list whole, so a copy of the pointers is a consistent view.
  std::shared_lock guard(mu_);
  // Both members are copied under one lock. Calling GetAll and then GetPrimary could mix two
  // layouts.
  return {screens_, primaryScreen_};
}

namespace {

std::shared_ptr<Screen> nearestPoint(const std::vector<std::shared_ptr<Screen>>& screens,
                                     const std::shared_ptr<Screen>& primary, Point point,
                                     bool physical) {
  // Only a screen that contains the point is chosen. A point outside all of them goes to the
  // primary, however close another screen is.
  for (const auto& s : screens) {
    if ((physical ? s->PhysicalBounds : s->Bounds).Contains(point)) return s;
  }
  return primary;
}

// Minus the overlap's area when they overlap, else the squared gap between them.
std::int64_t distance(const Rect& a, const Rect& b) {
  const Rect overlap = a.Intersect(b);
  if (!overlap.IsEmpty()) return -(overlap.Width * overlap.Height);
  // At most one of the two differences is positive, and 0 stands when the spans overlap on this
  // axis. A gap of 300 across and 400 down gives 90000 + 160000 = 250000, while any overlap is
  // negative and so always wins.
  const std::int64_t dx = std::max<std::int64_t>({a.X - (b.X + b.Width), b.X - (a.X + a.Width), 0});
  const std::int64_t dy =
      std::max<std::int64_t>({a.Y - (b.Y + b.Height), b.Y - (a.Y + a.Height), 0});
  return dx * dx + dy * dy;
}

// The first screen at the smallest distance, among those not excluded.
std::shared_ptr<Screen> nearestRect(const std::vector<std::shared_ptr<Screen>>& screens,
                                    const Rect& rect, bool physical,
                                    const std::set<std::string>& excluded) {
  std::shared_ptr<Screen> best;
  std::int64_t bestDistance = 0;
  for (const auto& s : screens) {
    if (excluded.contains(s->ID)) continue;
    const std::int64_t d = distance(rect, physical ? s->PhysicalBounds : s->Bounds);
    // The strict comparison keeps the earlier screen on a tie. With no candidates left, the result
    // stays null.
    if (!best || d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

std::shared_ptr<Screen> nearestDipRect(const std::vector<std::shared_ptr<Screen>>& screens,
                                       const Rect& rect) {
  // Accepts the nearest DIP screen only if the rectangle, converted with that screen's scale, is
  // also nearest to it in physical pixels. Otherwise the screen is excluded and the next nearest
  // tried, which keeps the two directions of conversion on the same screen where possible.
  std::set<std::string> excluded;
  std::shared_ptr<Screen> found;
  for (;;) {
    std::shared_ptr<Screen> candidate = nearestRect(screens, rect, false, excluded);
    // Only screens sharing an ID can exhaust the list; the last candidate stands.
    if (!candidate) return found;
    found = candidate;
    // The last screen left is taken without the check, so a lone screen is returned at once and
    // the loop cannot run past the list.
    if (excluded.size() + 1 >= screens.size()) return found;
    const Rect physical = found->dipToPhysicalRect(rect);
    if (nearestRect(screens, physical, true, {}) == found) return found;
    excluded.insert(found->ID);
  }
}

}  // namespace

std::shared_ptr<Screen> ScreenManager::ScreenNearestDipPoint(Point dip) const {
  layout now = snapshot();
  return nearestPoint(now.screens, now.primary, dip, false);
}

std::shared_ptr<Screen> ScreenManager::ScreenNearestPhysicalPoint(Point physical) const {
  layout now = snapshot();
  return nearestPoint(now.screens, now.primary, physical, true);
}

std::shared_ptr<Screen> ScreenManager::ScreenNearestDipRect(const Rect& dip) const {
  return nearestDipRect(snapshot().screens, dip);
}

std::shared_ptr<Screen> ScreenManager::ScreenNearestPhysicalRect(const Rect& physical) const {
  return nearestRect(snapshot().screens, physical, true, {});
}

// A point outside every screen is converted with the primary's scale and origin.
Point ScreenManager::DipToPhysicalPoint(Point dip) const {
  std::shared_ptr<Screen> s = ScreenNearestDipPoint(dip);
  return s ? s->dipToPhysicalPoint(dip, true) : dip;
}

Point ScreenManager::PhysicalToDipPoint(Point physical) const {
  std::shared_ptr<Screen> s = ScreenNearestPhysicalPoint(physical);
  return s ? s->physicalToDipPoint(physical, true) : physical;
}

// The whole rectangle uses the scale of one screen, even when it spans several.
Rect ScreenManager::DipToPhysicalRect(const Rect& dip) const {
  std::shared_ptr<Screen> s = ScreenNearestDipRect(dip);
  return s ? s->dipToPhysicalRect(dip) : dip;
}

Rect ScreenManager::PhysicalToDipRect(const Rect& physical) const {
  std::shared_ptr<Screen> s = ScreenNearestPhysicalRect(physical);
  return s ? s->physicalToDipRect(physical) : physical;
}

}  // namespace fenro::application
