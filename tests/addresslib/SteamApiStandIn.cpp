// Intentionally empty: only the module's name matters to the platform detection.
