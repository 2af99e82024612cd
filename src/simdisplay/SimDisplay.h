// What the device's display shows, on the desktop: the frame-buffer
// compositor puts the ultrasound layer beneath the application's graphics,
// whose background stays transparent. Here the simulated compositor's
// output (its mode and the cine-loop buffer it shows) is painted on the
// main window before the window and its children paint themselves, at the
// acquisition rate. The application does not know about it: the program
// calls showSimulatedDisplay once, and the rest is an event filter.
#pragma once

class QWidget;

namespace quellmar::sim {

// With QUELLMAR_BOARD=sim: starts the simulated image chain and paints its
// output under window for the window's lifetime. Otherwise nothing.
void showSimulatedDisplay(QWidget* window);

} // namespace quellmar::sim
