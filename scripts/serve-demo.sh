#!/usr/bin/env bash
# Serves a directory with nginx on a loopback port until stopped.
#   serve-demo.sh start <docroot> <port> <workdir>   (prints nothing; nginx runs in the background)
#     TLS_CERT=file TLS_KEY=file: the port speaks TLS; TLS_NO_RESUME=1: no session resumption
#     GZIP=1: answers are compressed for clients that accept gzip
#   serve-demo.sh stop <workdir>
set -euo pipefail
case "$1" in
  start)
    docroot=$(cd "$2" && pwd); port=$3; work=$4
    mkdir -p "$work"
    listen="127.0.0.1:$port"; tls=""; gzip=""
    if [ -n "${GZIP:-}" ]; then gzip="gzip on; gzip_types *; gzip_min_length 0;"; fi
    if [ -n "${TLS_CERT:-}" ]; then
      listen="$listen ssl"
      tls="ssl_certificate $TLS_CERT; ssl_certificate_key $TLS_KEY;"
      if [ -n "${TLS_NO_RESUME:-}" ]; then tls="$tls ssl_session_tickets off; ssl_session_cache off;"; fi
    fi
    cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/body; proxy_temp_path $work/proxy; fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
  types { text/html html htm; text/plain txt; image/gif gif; image/png png; image/jpeg jpg jpeg; image/svg+xml svg;
          text/css css; application/javascript js; application/json json; font/ttf ttf; font/woff2 woff2; }
  default_type application/octet-stream;
  $gzip
  server { listen $listen; root $docroot; $tls }
}
CONF
    if [ "$(id -u)" -eq 0 ]; then sed -i '1i user root;' "$work/nginx.conf"; fi
    /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
    ;;
  stop)
    work=$2
    if [ -f "$work/nginx.pid" ]; then
      pid=$(cat "$work/nginx.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done  # until it let go of the port
      rm -f "$work/nginx.pid"
    fi
    ;;
esac
