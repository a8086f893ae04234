// Keeps the library non-empty while folders fill up.
