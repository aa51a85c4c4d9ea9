// Replaced by the option parser and command line.
