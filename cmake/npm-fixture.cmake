# npm packages that a test folder's runners need, pinned by the package.json
# and package-lock.json beside its CMakeLists.txt and installed into its build
# folder by the test `test`, which sets up the fixture `fixture`. No package
# the tests pin has an install script, and none may run. `node_path` is set
# to the folder the runners find the packages in (NODE_PATH).
function(quelvan_npm_fixture test fixture node_path)
  set(npm_dir "${CMAKE_CURRENT_BINARY_DIR}/npm")
  configure_file(package.json "${npm_dir}/package.json" COPYONLY)
  configure_file(package-lock.json "${npm_dir}/package-lock.json" COPYONLY)
  add_test(NAME ${test}
    COMMAND npm ci --prefix "${npm_dir}" --no-audit --no-fund --ignore-scripts)
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${fixture})
  set(${node_path} "${npm_dir}/node_modules" PARENT_SCOPE)
endfunction()
