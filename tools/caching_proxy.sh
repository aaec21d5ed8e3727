#!/usr/bin/env bash
# A caching proxy in front of the test vendor server, as a vendor's CDN
# edge or a company's web cache would stand: nginx (Debian's nginx-light)
# with proxy_cache, keeping every answer of the origin for a day. A request
# that asks caches to revalidate ("Cache-Control: no-cache") goes to the
# origin, with its conditional headers, as a shared cache that honours the
# client does; everything else is served from the cache while it holds it.
#
#   caching_proxy.sh start ORIGIN_URL WORKDIR   prints the proxy's address
#   caching_proxy.sh stop WORKDIR
#
# The proxy listens on 127.0.0.1 only, on a free port, keeps everything
# (cache, logs, pid) in WORKDIR and runs until stopped. Its access log
# (WORKDIR/access.log) has, per request: the request line, the status, the
# body bytes and the cache's verdict (HIT, MISS, BYPASS, REVALIDATED).
set -euo pipefail

nginx_bin=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}

start() {
    local origin=${1%/} work=$2
    [ -x "$nginx_bin" ] || { echo "caching_proxy: nginx is missing (Debian package nginx-light)" >&2; return 1; }
    mkdir -p "$work/cache" "$work/tmp"
    local try port
    for try in 1 2 3 4 5; do
        port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
        local user=""
        [ "$(id -u)" != 0 ] || user="user root;"
        cat >"$work/nginx.conf" <<CONF
$user
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
    log_format cache '\$request\t\$status\t\$body_bytes_sent\t\$upstream_cache_status';
    access_log $work/access.log cache;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    proxy_cache_path $work/cache levels=1:2 keys_zone=catalog:10m max_size=2g inactive=7d use_temp_path=off;
    map \$http_cache_control \$revalidate {
        default 0;
        ~*no-cache 1;
    }
    server {
        listen 127.0.0.1:$port;
        location / {
            proxy_pass $origin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_cache catalog;
            proxy_cache_valid 200 206 1d;
            proxy_cache_bypass \$revalidate;
            proxy_set_header If-None-Match \$http_if_none_match;
            proxy_set_header If-Modified-Since \$http_if_modified_since;
            add_header X-Cache \$upstream_cache_status;
        }
    }
}
CONF
        if "$nginx_bin" -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log"; then
            local i
            for i in $(seq 1 50); do
                [ -s "$work/nginx.pid" ] && break
                sleep 0.1
            done
            echo "http://127.0.0.1:$port"
            return 0
        fi
    done
    echo "caching_proxy: nginx did not start (see $work/error.log)" >&2
    return 1
}

stop() {
    local work=$1 pid
    [ -s "$work/nginx.pid" ] || return 0
    pid=$(cat "$work/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$work/nginx.pid"
}

case "${1:-}" in
start) start "$2" "$3" ;;
stop) stop "$2" ;;
*) echo "usage: $0 start ORIGIN_URL WORKDIR | stop WORKDIR" >&2; exit 2 ;;
esac
