/*
 * Grows a link's polylines piece by piece: a new piece is matched by its end points against the
 * lines already held and goes before, after or between them, or starts a line of its own. Pieces
 * are never reversed, so two that merely start at the same point are not joined.
 */
#include "MapEngine/Traffic/LinkLineGroup.h"

namespace qel {

namespace {
bool samePoint(const Vector2<float>& a, const Vector2<float>& b) { return a.x == b.x && a.y == b.y; }
}  // namespace

void LinkLineGroup::addLine(const Vector2<float>* points, uint16_t n) {
  if (!points || n < 2) return;
  const Vector2<float>& first = points[0];
  const Vector2<float>& last = points[n - 1];
  auto tail = lines.end();  // starts where the new piece ends
  auto head = lines.end();  // ends where the new piece starts
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (tail == lines.end() && samePoint(it->front(), last)) {
      tail = it;
      if (head != lines.end()) break;
    } else if (head == lines.end() && samePoint(it->back(), first)) {
      head = it;
      if (tail != lines.end()) break;
    }
  }
  if (head != lines.end() && tail != lines.end()) {
    // With A-B and C-D held, the piece B-x-C adds only x and then C-D, giving A-B-x-C-D without
    // repeated points.
    head->insert(head->end(), points + 1, points + n - 1);
    head->insert(head->end(), tail->begin(), tail->end());
    lines.erase(tail);
  } else if (tail != lines.end()) {
    tail->insert(tail->begin(), points, points + n - 1);
  } else if (head != lines.end()) {
    head->insert(head->end(), points + 1, points + n);
  } else {
    lines.emplace_back(points, points + n);
  }
}

}  // namespace qel
