// Helpers of the dialog tests: finding controls by name and answering a
// modal dialog that a Run function opens.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace dialogtest {

template <typename T>
T* Child(const QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Runs `act` on the modal dialog as soon as it is shown (then the dialog
// must be closed by `act`).
inline void WhenModal(std::function<void(QDialog&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
  });
  timer->start();
}

inline void Type(QLineEdit& edit, const QString& text) {
  edit.selectAll();
  edit.insert(text);
}

}  // namespace dialogtest
