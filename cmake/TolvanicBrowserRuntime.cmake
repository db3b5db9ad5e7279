# Packs the offline browser runtime from what Debian provides: a virtual environment over the system
# Python and a launcher entry for the system browser engine, as a reproducible tar.gz, plus its schema-1
# manifest.json with the archive's SHA-256. Run with cmake -P:
#   -DOUTPUT_DIR=<.../BrowserRuntimeAssets> -DWORK_DIR=<scratch> -DPYTHON=/usr/bin/python3
#   -DBROWSER=/usr/bin/chromium -DRUNTIME_VERSION=<name without "/">
cmake_minimum_required(VERSION 3.25)

foreach(required OUTPUT_DIR WORK_DIR PYTHON BROWSER RUNTIME_VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is required")
  endif()
endforeach()

set(payload "${WORK_DIR}/payload")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${payload}/cache/browser" "${OUTPUT_DIR}")

execute_process(COMMAND "${PYTHON}" -m venv --without-pip "${payload}/runtime" RESULT_VARIABLE venv_result)
if(NOT venv_result EQUAL 0)
  message(FATAL_ERROR "${PYTHON} -m venv failed: ${venv_result}")
endif()
# The activation scripts name the build folder; the launcher never sources them.
file(GLOB activation "${payload}/runtime/bin/activate*" "${payload}/runtime/bin/Activate*")
if(activation)
  file(REMOVE ${activation})
endif()
# pyvenv.cfg records the command with the build folder's path; only home/version matter.
file(STRINGS "${payload}/runtime/pyvenv.cfg" venv_lines)
list(FILTER venv_lines EXCLUDE REGEX "^command")
list(JOIN venv_lines "\n" venv_text)
file(WRITE "${payload}/runtime/pyvenv.cfg" "${venv_text}\n")
execute_process(COMMAND "${PYTHON}" -c "import sys; print('{}.{}.{}'.format(*sys.version_info[:3]))"
                OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE)

file(WRITE "${WORK_DIR}/chromium" "#!/bin/sh\nexec \"${BROWSER}\" \"$@\"\n")
file(COPY "${WORK_DIR}/chromium" DESTINATION "${payload}/cache/browser"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(browser_version "system")
if(EXISTS "${BROWSER}")
  execute_process(COMMAND "${BROWSER}" --version OUTPUT_VARIABLE browser_output ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 30)
  string(REGEX MATCH "[0-9]+(\\.[0-9]+)+" found "${browser_output}")
  if(found)
    set(browser_version "${found}")
  endif()
endif()

# Same inputs, same bytes: sorted names, fixed times and owners, no gzip time stamp.
set(archive "${OUTPUT_DIR}/runtime.tar.gz")
execute_process(
  COMMAND tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "${WORK_DIR}/runtime.tar" -C "${payload}" .
  RESULT_VARIABLE tar_result)
if(NOT tar_result EQUAL 0)
  message(FATAL_ERROR "tar failed: ${tar_result}")
endif()
execute_process(COMMAND gzip -n -9 -c "${WORK_DIR}/runtime.tar" OUTPUT_FILE "${archive}" RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${gzip_result}")
endif()
file(SHA256 "${archive}" archive_sha256)
set(browser_sha256 "")
if(EXISTS "${BROWSER}")
  file(SHA256 "${BROWSER}" browser_sha256)
endif()
string(SUBSTRING "${browser_sha256}" 0 16 browser_prefix)

file(WRITE "${OUTPUT_DIR}/manifest.json" "{
  \"schemaVersion\": 1,
  \"runtimeVersion\": \"${RUNTIME_VERSION}\",
  \"pythonVersion\": \"${python_version}\",
  \"camoufoxVersion\": \"${RUNTIME_VERSION}\",
  \"browserVersion\": \"${browser_version}\",
  \"browserSHA256Prefix\": \"${browser_prefix}\",
  \"pythonRelativePath\": \"runtime/bin/python3\",
  \"camoufoxCacheRelativePath\": \"cache\",
  \"browserExecutableRelativePath\": \"cache/browser/chromium\",
  \"archiveRelativePath\": \"runtime.tar.gz\",
  \"archiveSHA256\": \"${archive_sha256}\"
}
")
file(REMOVE_RECURSE "${WORK_DIR}")
