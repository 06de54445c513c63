# Sourced from the repository's root. Puts the project's own Node.js (in .node/, installed by
# scripts/install-deps.sh only where the system's is too old for the build) ahead of the
# system's, so node, the tools under node_modules/.bin and their child processes all run on
# it. Without .node/ nothing changes.
if [ -x "$PWD/.node/bin/node" ]; then
  case ":$PATH:" in
    *":$PWD/.node/bin:"*) ;;
    *) export PATH="$PWD/.node/bin:$PATH" ;;
  esac
fi
