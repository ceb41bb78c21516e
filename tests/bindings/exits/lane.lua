-- Ends its runner with status 3 from a lane, while the main script allocates on.
local ending = lanes.gen("*", function() os.exit(3) end)()
while true do kept = {ending} end
