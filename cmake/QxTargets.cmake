# What every library target of the tree carries, so that a program gets it by linking the target,
# whether it adds this tree with add_subdirectory or finds the installed package QxDataAccess:
# the include folder and the folders of an installation.
include(GNUInstallDirs)

# Where an installation puts the bridges and the engine's client libraries (loaded at run time,
# never linked), and that folder as seen from the folder of the installed programs: the components
# and qxdbtool find the libraries of their own installation through it.
set(QX_INSTALL_LINKDIR ${CMAKE_INSTALL_LIBDIR}/qx)
file(RELATIVE_PATH QX_LINKDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${QX_INSTALL_LINKDIR})

# qx_tree_headers(<target> <PUBLIC|PRIVATE|INTERFACE>): headers are included by a path from the
# top of the tree that names their folder ("platform/DB.h", "engine/include/sqlca.h",
# "components/QxDbBase.h"), so the layer a header belongs to shows where it is used and generic
# names cannot collide. An installation keeps those paths under include/qx.
function(qx_tree_headers target scope)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/qx>)
endfunction()
