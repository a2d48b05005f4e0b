#pragma once
// The hourglass shown while the engine works. The engine has no widgets: the
// program installs a handler that switches the application's cursor, and the
// engine marks its busy stretches with a BusyCursor guard.
#include <functional>

using BusyCursorHandler = std::function<void(bool busy)>;

// Installs the process-wide handler; an empty handler switches nothing.
void setBusyCursorHandler(BusyCursorHandler handler);

class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};
