#pragma once

namespace nqi {

/// The window that the scene is drawn into. Its events reach listeners on the render thread, where listeners are
/// added and removed.
class Window {
public:
    /// One window event; only the fields of its type are set, the others are 0.
    struct Event {
        enum Type {
            RESIZE = 2,
            KEY_DOWN = 4,
            KEY_UP = 5,
            MOUSE_DOWN = 6,
            MOUSE_UP = 7,
            MOUSE_MOVE = 8,
            MOUSE_WHEEL = 9,
            MOUSE_DOUBLE_CLICK = 10,
        };
        enum Button { BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_MIDDLE = 2 };

        int type = 0;
        int button = 0;
        int key = 0; ///< The toolkit's key code, untranslated.
        int reserved0 = 0;
        int x = 0; ///< Pixels from the top-left corner.
        int y = 0;
        int wheel = 0;
        int reserved1 = 0;
        int width = 0;
        int height = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onEvent(const Event& event) = 0;
    };

    virtual ~Window() = default;

    /// In pixels.
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;

    /// Not owned; a listener added twice is called twice.
    virtual void addListener(Listener* listener) = 0;

    /// Removes the first entry of the listener.
    virtual void removeListener(Listener* listener) = 0;
};

} // namespace nqi
