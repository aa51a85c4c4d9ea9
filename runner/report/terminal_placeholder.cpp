// Replaced by the terminal colour code.
