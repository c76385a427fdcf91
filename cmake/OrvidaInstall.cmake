# Installation: the libraries with their headers, the console and the plotting program,
# a CMake package (find_package(OrvidaFormula), targets Orvida::...) and a pkg-config
# file (orvida-formula).
include(CMakePackageConfigHelpers)

set(OV_PACKAGE OrvidaFormula)
set(OV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${OV_PACKAGE})
set(OV_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/orvida)

# A sanitised build's libraries need the sanitisers' run-time in every program.
if(OV_SANITIZE)
  target_link_options(ov_platform INTERFACE -fsanitize=address,undefined)
  set(OV_PC_SANITIZE " -fsanitize=address,undefined")
endif()

# What a host links besides the libraries: the code generator of prepared handles (a
# static library of its own), SLEEF for vector math and the C++ and math libraries. Shared
# libraries bring them along themselves: for them these are private.
if(OV_JIT_ENABLED)
  set(OV_PC_JIT " -lasmjit -lpthread -lrt")
endif()
if(OV_SLEEF_ENABLED)
  set(OV_PC_SLEEF " -lsleef")
endif()
set(OV_PC_DEPENDENCIES "${OV_PC_JIT}${OV_PC_SLEEF} -lstdc++ -lm")
if(BUILD_SHARED_LIBS)
  set(OV_PC_PRIVATE "Libs.private:${OV_PC_DEPENDENCIES}")
  set(OV_PC_DEPENDENCIES "")
endif()

install(TARGETS ov_platform ov_kora ov_math ov_vello ov_calc ov_formula
  EXPORT ${OV_PACKAGE}Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ov_test ov_plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The chief headers and every header they include, in the tree the sources use.
set(OV_PUBLIC_HEADERS
  notation/ov_kora.h
  structure/ov_vello.h
  calc/ov_calc.h
  platform/ov_math.h
  calc/ov_formula.h
  calc/ov_formula_names.h
  calc/ov_formula_plot.h
  platform/ov_clink.h
  platform/ov_api.h
  platform/ov_math_error.h
  platform/ov_mathlib.h
  platform/ov_graphics.h
  platform/ov_canvas_record.h
  platform/ov_canvas_svg.h)
foreach(header IN LISTS OV_PUBLIC_HEADERS)
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${OV_INCLUDE_DIR}/${subdir})
endforeach()

install(EXPORT ${OV_PACKAGE}Targets NAMESPACE Orvida:: DESTINATION ${OV_PACKAGE_DIR})
configure_package_config_file(cmake/${OV_PACKAGE}Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/${OV_PACKAGE}Config.cmake
  INSTALL_DESTINATION ${OV_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${OV_PACKAGE}ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/${OV_PACKAGE}Config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/${OV_PACKAGE}ConfigVersion.cmake
  DESTINATION ${OV_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so that the tree can be
# installed under any prefix (cmake --install --prefix) and moved.
set(OV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
function(ov_pc_path var dir)
  if(IS_ABSOLUTE ${dir})
    set(${var} ${dir} PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH OV_PC_UP /root/${OV_PC_DIR} /root)
string(REGEX REPLACE "/$" "" OV_PC_UP "${OV_PC_UP}")
ov_pc_path(OV_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
ov_pc_path(OV_PC_INCLUDEDIR ${OV_INCLUDE_DIR})
configure_file(cmake/orvida-formula.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvida-formula.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvida-formula.pc DESTINATION ${OV_PC_DIR})
