-- ardour7-lua create_session.lua SESSION_DIR NAME PLUGIN_PATH [LV2]
-- A new session on the Dummy backend at 48 kHz with one MIDI track, "Synth", whose
-- instrument is the Linux VST at PLUGIN_PATH (with LV2: the LV2 plug-in of URI PLUGIN_PATH);
-- its two outputs feed the master bus. Saved.
local dir, name, plugin_path, format = arg[1], arg[2], arg[3], arg[4]

local session = create_session(dir, name, 48000)
if not session then print("FAIL: no session"); os.exit(10) end

local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if format == "LV2" then
    if p.type == ARDOUR.PluginType.LV2 and p.unique_id == plugin_path then info = p end
  elseif p.type == ARDOUR.PluginType.LXVST and p.path == plugin_path then
    info = p
  end
end
if not info then print("FAIL: Ardour does not list " .. plugin_path); os.exit(11) end
print(string.format("LISTED: name=%q creator=%q category=%q audio_in=%d audio_out=%d midi_in=%d instrument=%s",
  info.name, info.creator, info.category, info.n_inputs:n_audio(), info.n_outputs:n_audio(),
  info.n_inputs:n_midi(), tostring(info:is_instrument())))
if not info:is_instrument() then print("FAIL: not listed as an instrument"); os.exit(11) end

local midi_in = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo_out = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local tracks = Session:new_midi_track(midi_in, stereo_out, true, info, nil, nil, 1, "Synth",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size() ~= 1 then print("FAIL: no track"); os.exit(12) end
local track = tracks:front()
local instrument = track:the_instrument()
if instrument:isnil() then print("FAIL: the track has no instrument"); os.exit(13) end

-- Ardour wires a new track to the master bus from another thread; a session saved before
-- that happened would export silence. Wait a little, then wire it by hand.
local outputs, master = track:output(), Session:master_out():input()
local function wired()
  local n = outputs:n_ports():n_audio()
  if n ~= 2 or master:n_ports():n_audio() ~= 2 then return false end
  for i = 0, n - 1 do
    if not outputs:audio(i):connected_to(master:audio(i):name()) then return false end
  end
  return true
end
local waited = 0
while not wired() and waited < 5 do sleep(0.05); waited = waited + 0.05 end
if not wired() then
  for i = 0, 1 do outputs:audio(i):connect(master:audio(i):name()) end
  print("WIRED: by hand")
end
if not wired() then print("FAIL: the track's outputs do not reach the master bus"); os.exit(14) end

local insert = instrument:to_plugininsert()
print(string.format("TRACK: instrument=%q in=%da/%dm out=%da", instrument:display_name(),
  insert:input_streams():n_audio(), insert:input_streams():n_midi(), insert:output_streams():n_audio()))
if Session:save_state("", false, false, false, false, false) ~= 0 then print("FAIL: not saved"); os.exit(15) end
print("CREATED")
