-- Defines a global, then fails.
halfway = true
error("stopped halfway")
