// What the device's display shows, on the desktop: the frame-buffer
// compositor puts the ultrasound layer beneath the application's graphics,
// whose background stays transparent. Here the simulated compositor's
// output (its mode and the cine-loop buffer it shows) is painted on the
// main window in place of its transparent background, before its children
// paint themselves, at the acquisition rate. The application does not know about it: the program
// calls showSimulatedDisplay once, and the rest is an event filter.
#pragma once

#include <functional>

class QWidget;

namespace quellmar::sim {

class ImageChain;
class SimBoard;

// With QUELLMAR_BOARD=sim, before the program's first thread: the media
// player's window and widget outputs become sinks every desktop has. The
// replay draws through the image area's own surface, so those outputs are
// never shown; left to GStreamer's choice they would be the device's
// kmssink, which on a desktop without /dev/dri spends seconds polling for a
// display at every start. Variables already set are left alone.
void prepareSimulatedMedia();
// With QUELLMAR_BOARD=sim: starts the simulated image chain and paints its
// output under window for the window's lifetime. Otherwise nothing.
void showSimulatedDisplay(QWidget* window);
// The same on a board of the caller's (a test). With the board's running
// chain the window shows each frame once, in order, as the chain's period
// ends; shown, if given, is called on the GUI thread with the cine buffer
// of each such frame once the window has been painted with it. Without a
// running chain (one the caller steps) the display samples the compositor
// at twice the frame rate, and shown is not called. False when the board
// has no compositor or cine ring.
bool showSimulatedDisplay(QWidget* window, SimBoard& board, ImageChain* runningChain = nullptr,
                          std::function<void(int)> shown = {});

} // namespace quellmar::sim
