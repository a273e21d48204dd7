-- ardour7-lua export_session.lua SESSION_DIR NAME EXPORT_DIR FRAMES NOTES
-- Loads the session, checks that track "Synth" still has its instrument, its wiring and a
-- region of NOTES notes, and exports frames [0, FRAMES) of the master bus with the preset
-- "quintarello-host-test" to EXPORT_DIR/phrase.wav.
local dir, name, export_dir = arg[1], arg[2], arg[3]
local frames, notes = tonumber(arg[4]), tonumber(arg[5])

if not load_session(dir, name) then print("FAIL: session not loaded"); os.exit(20) end
local route = Session:route_by_name("Synth")
if route:isnil() or route:to_track():isnil() then print("FAIL: no track Synth"); os.exit(21) end
if route:the_instrument():isnil() then print("FAIL: the instrument is gone after loading"); os.exit(22) end
local outputs, master = route:output(), Session:master_out():input()
for i = 0, outputs:n_ports():n_audio() - 1 do
  if not outputs:audio(i):connected_to(master:audio(i):name()) then print("FAIL: not wired"); os.exit(23) end
end
local found = 0
for region in route:to_track():playlist():region_list():iter() do
  found = found + ARDOUR.LuaAPI.note_list(region:to_midiregion():model()):size()
end
print(string.format("REGION: %d notes", found))
if found ~= notes then print("FAIL: expected " .. notes .. " notes"); os.exit(24) end

local export = Session:simple_export()
if not export:set_preset("5b0f6c1e-8d2a-4f37-9e41-0a7c3d9b2e11") then print("FAIL: no export preset"); os.exit(25) end
export:set_name("phrase")
export:set_folder(export_dir)
export:set_range(0, frames)
if not export:check_outputs() then print("FAIL: nothing to export"); os.exit(26) end
if not export:run_export() then print("FAIL: export failed"); os.exit(27) end
print("EXPORTED")
