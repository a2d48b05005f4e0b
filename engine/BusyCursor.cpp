/*
 * Holds one process-wide handler; each guard calls it with true when built and false when
 * destroyed, and nothing happens while the handler is empty.
 */
#include "BusyCursor.h"

#include <utility>

namespace {
BusyCursorHandler& handler() {
  static BusyCursorHandler h;
  return h;
}
}  // namespace

void setBusyCursorHandler(BusyCursorHandler h) { handler() = std::move(h); }

BusyCursor::BusyCursor() {
  if (handler()) handler()(true);
}

BusyCursor::~BusyCursor() {
  if (handler()) handler()(false);
}
