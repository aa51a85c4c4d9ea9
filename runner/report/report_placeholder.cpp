// Replaced by the report writers.
