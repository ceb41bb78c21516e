#pragma once

#include <memory>

namespace nqi::wx {

/// An OpenGL context on an X connection of its own, drawing into a window of the toolkit's connection. The render
/// thread's requests and their replies then travel on this connection alone, so that the toolkit's event loop, which
/// waits for its own connection to become readable, sleeps while frames are drawn. Used by one thread at a time;
/// released by any thread once that one no longer uses it.
class DrawingConnection {
public:
    /// Opens the connection to the display of that name; the frame buffer configuration is the window's, given by
    /// its identifier. Tries the default context, then a compatibility 2.1 one; valid() tells whether either came.
    DrawingConnection(const char* displayName, int screen, int configId, unsigned long window);
    ~DrawingConnection();

    DrawingConnection(const DrawingConnection&) = delete;
    DrawingConnection& operator=(const DrawingConnection&) = delete;

    bool valid() const;

    /// Makes the context current on the calling thread. The first time, asks the driver to let a swap wait for the
    /// display's refresh, where it offers that.
    bool makeCurrent();
    void swapBuffers();

    /// The display's refresh, in frames a second; 60 where the display does not say.
    double refreshRate() const;

    /// Leaves the context current on no thread.
    void releaseCurrent();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

} // namespace nqi::wx
