# The rooms of the sources and what each may use: the one place the layering is written. The
# build makes and links each room's library from its line here (zandrel_room,
# cmake/Layering.cmake), the DOS program takes the rooms the program reaches here
# (machine/dos/CMakeLists.txt), and tests/system/layering/check_includes.cmake checks every include
# of the production code against it.
#
# zandrel_allow(ROOM TARGET USES... [PRIVATE USES...]): ROOM (a folder, or a single header, by
# its path from the top) is built as TARGET and may include from itself and from the USES.
# The rooms before PRIVATE are those its headers include, so whoever uses ROOM sees them too;
# those after it only its own sources use. A TARGET of "-" is not built by the Linux build
# (machine/dos has a build of its own); its includes are checked all the same.
set(zandrel_rooms "")
function(zandrel_allow room target)
  set(uses ${ARGN})
  set(private "")
  list(FIND uses PRIVATE at)
  if(at GREATER_EQUAL 0)
    list(SUBLIST uses ${at} -1 private)
    list(SUBLIST uses 0 ${at} uses)
    list(REMOVE_AT private 0)
  endif()
  set(zandrel_rooms ${zandrel_rooms} ${room} PARENT_SCOPE)
  set(zandrel_room_target_${room} ${target} PARENT_SCOPE)
  set(zandrel_room_public_${room} ${uses} PARENT_SCOPE)
  set(zandrel_room_private_${room} ${private} PARENT_SCOPE)
  set(zandrel_room_uses_${room} ${uses} ${private} PARENT_SCOPE)
endfunction()

zandrel_allow(base                     zandrel_base)
zandrel_allow(hw                       zandrel_hw)
zandrel_allow(report_texts             zandrel_report_texts)
zandrel_allow(machine/machine.h        zandrel_machine_interface hw)
zandrel_allow(machine/x86_ports.h      zandrel_machine_x86_ports)
zandrel_allow(report                   zandrel_report disk machine/machine.h base hw
                                       PRIVATE report_texts)
zandrel_allow(disk                     zandrel_disk machine/machine.h base hw)
zandrel_allow(search                   zandrel_search disk report PRIVATE report_texts base hw)
zandrel_allow(program                  zandrel_program report machine/machine.h search
                                       PRIVATE disk report_texts base hw)
zandrel_allow(document                 zandrel_document)
zandrel_allow(program/linux            zandrel_linux_words program search document
                                       machine/machine.h PRIVATE disk report report_texts
                                       base hw)
zandrel_allow(main                     zandrel PRIVATE program program/linux document
                                       machine/emulated machine/dos)
zandrel_allow(tools/image              zandrel_image hw PRIVATE machine/emulated/geometry base)
zandrel_allow(tools/report             zandrel_readback document PRIVATE report_texts hw)
# Below the seam, machine.h: the emulated PC and its rooms, the host's real ports, the DOS PC.
zandrel_allow(machine/emulated/image    zandrel_machine_image hw base)
zandrel_allow(machine/emulated/host     zandrel_machine_host machine/machine.h
                                        machine/emulated/image PRIVATE base hw)
zandrel_allow(machine/emulated/settings zandrel_machine_settings machine/emulated/image base hw
                                        PRIVATE machine/passthrough)
zandrel_allow(machine/emulated/geometry zandrel_machine_geometry hw PRIVATE base)
zandrel_allow(machine/emulated/bios     zandrel_machine_bios machine/emulated/image
                                        machine/emulated/settings machine/machine.h hw
                                        PRIVATE machine/emulated/geometry base)
zandrel_allow(machine/emulated/ide      zandrel_machine_ide machine/emulated/image
                                        machine/emulated/settings base hw
                                        PRIVATE machine/emulated/geometry)
zandrel_allow(machine/emulated          zandrel_machine machine/machine.h
                                        machine/emulated/settings machine/emulated/bios
                                        machine/emulated/geometry
                                        PRIVATE machine/emulated/ide machine/emulated/host
                                        machine/passthrough base hw)
zandrel_allow(machine/passthrough       zandrel_machine_passthrough
                                        PRIVATE machine/x86_ports.h base hw)
zandrel_allow(machine/dos               - machine/machine.h PRIVATE machine/x86_ports.h base hw)

# Headers the build generates: the library that makes each, and the rooms that may include it.
set(zandrel_generated_headers zandrel_version.h)
set(zandrel_generated_target_zandrel_version.h zandrel_version)
set(zandrel_generated_users_zandrel_version.h program program/linux tools/report)

# zandrel_rooms_reached(OUT ROOM...): the ROOMs and every room they use, directly or through
# others, in the order of the lines above.
function(zandrel_rooms_reached out)
  set(reached "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo room)
    if(NOT room IN_LIST reached)
      list(APPEND reached ${room})
      list(APPEND todo ${zandrel_room_uses_${room}})
    endif()
  endwhile()
  set(ordered "")
  foreach(room IN LISTS zandrel_rooms)
    if(room IN_LIST reached)
      list(APPEND ordered ${room})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()
