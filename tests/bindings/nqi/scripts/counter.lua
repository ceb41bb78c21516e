-- Counts how often it has run.
loads = (loads or 0) + 1
