# The layers of src/, bottom to top: the one table of which folder may include which.
#
# A source file may include headers of its own layer and of every layer below it, never of a
# layer above. A folder belongs to the layer that names it; a subfolder named here belongs to its
# own layer, whatever its parent's (the longest folder that matches a path wins), and a subfolder
# not named belongs to its parent's layer. The files directly in src/ (main.cpp) are the program.
# A folder of src/ that no layer names is an error: place it here when you add it.
#
# A layer may have an order of its own: sub-layers (zr_sublayer, right after the layer), bottom to
# top, with the same rule among them: a file includes its own sub-layer and those below it. In
# such a layer every folder belongs to one of its sub-layers (the longest folder that matches
# wins, as for layers); a folder of the layer that no sub-layer names is an error. The layer is
# still one library.
#
# cmake/CheckLayering.cmake reads this table (the engine_layering, script_core_layering and
# game_layering tests); nothing else lists the layers.

set(ZR_LAYERS "")

# zr_layer(<name> <folder>...): the next layer up, with its folders (relative to src/).
macro(zr_layer name)
  list(APPEND ZR_LAYERS "${name}")
  list(LENGTH ZR_LAYERS zr_layer_n)
  set(ZR_LAYER_FOLDERS_${zr_layer_n} ${ARGN})
  set(ZR_SUBLAYERS_${zr_layer_n} "")
endmacro()

# zr_sublayer(<name> <folder>...): the next sub-layer up inside the layer added last, with its
# folders (relative to src/, each inside that layer).
macro(zr_sublayer name)
  list(LENGTH ZR_LAYERS zr_layer_n)
  list(APPEND ZR_SUBLAYERS_${zr_layer_n} "${name}")
  list(LENGTH ZR_SUBLAYERS_${zr_layer_n} zr_sublayer_n)
  set(ZR_SUBLAYER_FOLDERS_${zr_layer_n}_${zr_sublayer_n} ${ARGN})
endmacro()

zr_layer("engine"             engine platform rle)
zr_layer("object model"       object)
zr_layer("script core"        script)
# The game itself, and the scenario content that runs in step with it (conversations, notes,
# waits, the script helpers); the windows of scenario content are presentation.
zr_layer("simulation"         game script/game scenario)
# The simulation's own order. At the bottom the entity data and the packed grids every map
# quantity is kept in. Then the world that every part of the game reads (its state and values,
# players and their selections, the conversation registries, the ports and the hook table with
# the value types of its entries); then what the world holds (the map with its sequences, game
# objects and their classes with items, the command registry and dispatch, movement, units,
# buildings, queries), whose folders still include each other both ways and are one unit here;
# then the world's own life (game/world/whole: made, reset and destroyed, the parts it owns, the
# player's selection that tells units, buildings and holders apart), which names what it holds.
# Then the scenario content, which runs on the world (conversations and the list of their
# windows, notes, waits, the script helpers, the script functions of sequences); then the order
# rules, which work on all of that; at the top the script natives with the one module table and
# the one class table, which name every module of the simulation.
zr_sublayer("entity data"      game/entity)
zr_sublayer("world"            game/world)
zr_sublayer("world content"    game/map game/objects game/movement game/units game/buildings
                               game/queries)
zr_sublayer("world life"       game/world/whole)
zr_sublayer("scenario"         scenario)
zr_sublayer("orders"           game/orders)
zr_sublayer("script natives"   script/game)
zr_layer("session"            session)
zr_layer("network"            net)
zr_layer("presentation"       view ingame sound scenario/ui)
zr_layer("computer players"   ai)
zr_layer("front end"          menus)
zr_layer("random maps and editor" randommap editor)
zr_layer("program"            app)

# zr_longest_folder(<out> <prefix> <count> <path>): of the lists <prefix>1 .. <prefix><count>,
# each a list of folders relative to src/, the number of the one holding the longest folder that a
# path relative to src/ (a folder, or a file in one) starts with; 0 when none holds it.
function(zr_longest_folder out prefix count path)
  set(best 0)
  set(best_len 0)
  if(count GREATER 0)
    foreach(i RANGE 1 ${count})
      foreach(f IN LISTS ${prefix}${i})
        string(LENGTH "${f}" len)
        if(len GREATER best_len AND (path STREQUAL f OR path MATCHES "^${f}/"))
          set(best ${i})
          set(best_len ${len})
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# zr_layer_of(<out> <path>): the number of the layer (1 at the bottom) that holds a path relative
# to src/ (a folder, or a file in one): the longest folder of the table that the path starts
# with; 0 when no layer holds it.
function(zr_layer_of out path)
  list(LENGTH ZR_LAYERS top)
  zr_longest_folder(best ZR_LAYER_FOLDERS_ ${top} "${path}")
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# zr_sublayer_of(<out> <layer> <path>): the number of the sub-layer (1 at the bottom) of layer
# number <layer> that holds a path relative to src/: the longest folder of its sub-layers that the
# path starts with; 0 when the layer has no sub-layers, one more than its top when none holds it.
function(zr_sublayer_of out layer path)
  list(LENGTH ZR_SUBLAYERS_${layer} top)
  zr_longest_folder(best ZR_SUBLAYER_FOLDERS_${layer}_ ${top} "${path}")
  if(top GREATER 0 AND best EQUAL 0)
    math(EXPR best "${top} + 1")
  endif()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# zr_layer_library(<out> <layer>): the static library of a layer above the engine (src/CMakeLists.txt),
# the layer given by its number or its name: zr_ and the name as an identifier (zr_simulation).
function(zr_layer_library out layer)
  if(NOT layer MATCHES "^[0-9]+$")
    list(FIND ZR_LAYERS "${layer}" at)
    if(at LESS 0)
      message(FATAL_ERROR "zr_layer_library: no layer \"${layer}\" in cmake/Layers.cmake")
    endif()
    math(EXPR layer "${at} + 1")
  endif()
  math(EXPR at "${layer} - 1")
  list(GET ZR_LAYERS ${at} name)
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(${out} "zr_${id}" PARENT_SCOPE)
endfunction()
