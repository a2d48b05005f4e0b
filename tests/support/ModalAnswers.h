#pragma once
// Answers the program's modal windows (dialogs, drags, progress dialogs; see
// QtPrompts.h) by their class while it lives:
//
//   modal.on<TExtract>([&](TExtract* dlg) { dlg->BitBtn1Click(); });
//
// The answer gets the window as a pointer or a reference, whichever it takes,
// and answers it in place. A window gets the answer registered for its own
// class or the nearest base class (an answer for QDialog takes every dialog
// no closer answer is registered for); a window of no registered class runs
// for real, as it would without the helper. One at a time: it installs the
// process's modal runner when made and removes it when it ends.
#include <QDialog>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "QtPrompts.h"

class ModalAnswers {
 public:
  ModalAnswers() {
    tovrik::installModalRunner([this](QObject& window) { return answer(window); });
  }
  ~ModalAnswers() { tovrik::installModalRunner({}); }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  // From now on the windows of class W get answer, in place of one given for
  // W before.
  template <class W, class F>
  ModalAnswers& on(F answer) {
    off<W>();
    answers_.push_back({&W::staticMetaObject, [answer](QObject& window) mutable {
                          W& w = static_cast<W&>(window);
                          if constexpr (std::is_invocable_v<F&, W*>) answer(&w);
                          else answer(w);
                        }});
    return *this;
  }
  // The windows of class W run for real again.
  template <class W>
  void off() {
    std::erase_if(answers_, [](const Entry& e) { return e.meta == &W::staticMetaObject; });
  }
  void clear() { answers_.clear(); }

  // Class names of the windows answered so far, in order.
  QStringList answered;

 private:
  struct Entry {
    const QMetaObject* meta;
    std::function<void(QObject&)> answer;
  };

  bool answer(QObject& window) {
    const Entry* best = nullptr;
    int bestDistance = 0;
    for (const Entry& e : answers_) {
      int distance = 0;
      const QMetaObject* m = window.metaObject();
      while (m && m != e.meta) {
        m = m->superClass();
        ++distance;
      }
      if (m && (!best || distance < bestDistance)) {
        best = &e;
        bestDistance = distance;
      }
    }
    if (!best) return false;
    answered << window.metaObject()->className();
    // A copy: the answer may register or drop answers while it runs.
    const std::function<void(QObject&)> run = best->answer;
    run(window);
    return true;
  }

  std::vector<Entry> answers_;
};
