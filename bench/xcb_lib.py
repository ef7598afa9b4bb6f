"""Plain xcb through ctypes, for the benchmarks' own windows: nothing to install beyond the test
desktop's libraries."""

import ctypes


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


def load():
    """libxcb with the signatures of the calls the benchmarks make."""
    xcb = ctypes.CDLL("libxcb.so.1")
    c = ctypes
    signatures = {
        "xcb_connect": ([c.c_char_p, c.c_void_p], c.c_void_p),
        "xcb_get_setup": ([c.c_void_p], c.c_void_p),
        "xcb_setup_roots_iterator": ([c.c_void_p], ScreenIterator),
        "xcb_generate_id": ([c.c_void_p], c.c_uint32),
        "xcb_create_window": ([c.c_void_p, c.c_uint8, c.c_uint32, c.c_uint32, c.c_int16,
                               c.c_int16, c.c_uint16, c.c_uint16, c.c_uint16, c.c_uint16,
                               c.c_uint32, c.c_uint32, c.c_void_p], None),
        "xcb_create_pixmap": ([c.c_void_p, c.c_uint8, c.c_uint32, c.c_uint32, c.c_uint16,
                               c.c_uint16], None),
        "xcb_create_gc": ([c.c_void_p, c.c_uint32, c.c_uint32, c.c_uint32, c.c_void_p], None),
        "xcb_put_image": ([c.c_void_p, c.c_uint8, c.c_uint32, c.c_uint32, c.c_uint16,
                           c.c_uint16, c.c_int16, c.c_int16, c.c_uint8, c.c_uint8, c.c_uint32,
                           c.c_char_p], None),
        "xcb_change_window_attributes": ([c.c_void_p, c.c_uint32, c.c_uint32, c.c_void_p],
                                         None),
        "xcb_clear_area": ([c.c_void_p, c.c_uint8, c.c_uint32, c.c_int16, c.c_int16,
                            c.c_uint16, c.c_uint16], None),
        "xcb_map_window": ([c.c_void_p, c.c_uint32], None),
        "xcb_unmap_window": ([c.c_void_p, c.c_uint32], None),
        "xcb_flush": ([c.c_void_p], None),
        "xcb_get_input_focus": ([c.c_void_p], c.c_uint),
        "xcb_get_input_focus_reply": ([c.c_void_p, c.c_uint, c.c_void_p], c.c_void_p),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(xcb, name)
        function.argtypes = argtypes
        if restype is not None:
            function.restype = restype
    return xcb
