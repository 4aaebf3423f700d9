// The translation unit that the shared precompiled headers are built with; it holds no code.
